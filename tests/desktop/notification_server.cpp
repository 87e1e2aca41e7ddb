#include "desktop/notification_server.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "base/base64.h"
#include "support/process_runner.h"
#include "support/test_launcher.h"
#include "tray_icon_b64.h"

namespace ketrona::testing {
namespace {

constexpr const char* kDunstInterface = "org.dunstproject.cmd0";
constexpr const char* kPath = "/org/freedesktop/Notifications";

bool ended(TestProcess& process) { return process.wait_for(std::chrono::milliseconds(0)).has_value(); }

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text of an entity or character reference ("lt", "#60", "#x3C"), or nothing for an unknown one.
std::optional<std::string> entity_text(std::string_view name) {
  static const std::map<std::string_view, std::string_view> kNamed = {
      {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
  if (const auto named = kNamed.find(name); named != kNamed.end()) return std::string(named->second);
  if (!name.starts_with('#')) return std::nullopt;
  name.remove_prefix(1);
  const int base = name.starts_with('x') ? 16 : 10;
  if (base == 16) name.remove_prefix(1);
  std::uint32_t code = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), code, base);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  std::string out;
  append_utf8(out, code);
  return out;
}

// The string values of `key` in a reply that dbus-send printed. It prints a string value as
// `string "TEXT"` with TEXT as it is (quotes and line feeds included), and a dictionary entry's value
// on the line after its key, the entry closed by a line of its own with ")".
std::vector<std::string> printed_values(const std::string& reply, const std::string& key) {
  std::vector<std::string> values;
  const std::string key_line = "string \"" + key + "\"\n";
  for (auto at = reply.find(key_line); at != std::string::npos; at = reply.find(key_line, at)) {
    const auto value = reply.find("string \"", at + key_line.size());
    if (value == std::string::npos) break;
    const auto from = value + 8;
    auto to = from;
    for (;; ++to) {
      to = reply.find("\"\n", to);
      if (to == std::string::npos) return values;
      const auto next = reply.find_first_not_of(' ', to + 2);
      if (next != std::string::npos && reply[next] == ')') break;
    }
    values.push_back(reply.substr(from, to - from));
    at = to;
  }
  return values;
}

}  // namespace

std::string rendered_markup(std::string_view markup) {
  std::string text;
  for (std::size_t at = 0; at < markup.size();) {
    if (markup[at] == '<') {
      const auto end = markup.find('>', at);
      at = end == std::string_view::npos ? markup.size() : end + 1;
      continue;
    }
    if (markup[at] == '&') {
      const auto end = markup.find(';', at);
      if (end != std::string_view::npos) {
        if (const auto decoded = entity_text(markup.substr(at + 1, end - at - 1))) {
          text += *decoded;
          at = end + 1;
          continue;
        }
      }
    }
    text += markup[at++];
  }
  return text;
}

NotificationServer::NotificationServer(const DesktopUser& user, const std::map<std::string, std::string>& env,
                                       const SessionBus& bus, const std::filesystem::path& dir, Kind kind)
    : user_(user), env_(env), bus_(bus), dir_(dir), kind_(kind) {
  std::filesystem::create_directories(dir_ / "icons");
  // The launcher's icon as its package installs it, under the name of its desktop entry.
  std::ofstream(launcher_icon(), std::ios::binary) << base64_decode(build::kTrayIconB64).value();
  std::vector<std::string> command;
  if (kind_ == Kind::kMako) {
    std::ofstream(dir_ / "config") << "default-timeout=0\nmax-visible=-1\nicon-path=" << (dir_ / "icons").string()
                                   << "\n";
    command = {"mako", "--config", (dir_ / "config").string()};
  } else {
    const auto record = dir_ / "shown.tsv";
    write_script((dir_ / "record").string(),
                 "printf '%s\\t%s\\t%s\\t%s\\t%s\\n' \"$DUNST_APP_NAME\" \"$DUNST_ICON_PATH\" \"$DUNST_DESKTOP_ENTRY\" "
                 "\"$DUNST_SUMMARY\" \"$DUNST_BODY\" >>'" +
                     record.string() + "'");
    std::ofstream(record).close();
    // Placed below the tray, so that it never covers the icon a test clicks. Bodies are markup, as in
    // Debian's own dunstrc (dunst's built-in default would read them as plain text). Icons named by a
    // notification are looked for in the one folder.
    std::ofstream(dir_ / "dunstrc") << "[global]\n    markup = full\n    origin = top-right\n    offset = 10x80\n"
                                    << "    icon_path = " << (dir_ / "icons").string() << "\n"
                                    << "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
                                    << "[record]\n    appname = \"*\"\n    script = " << (dir_ / "record").string()
                                    << "\n";
    command = {"dunst", "-config", (dir_ / "dunstrc").string()};
  }
  user.hand_over(dir_);

  server_.emplace(user.command(env, command), EnvChanges{}, dir_ / "server.out");
  // Ready once it owns the notification service's name.
  const auto owns_name = [&] { return bus_.has_owner("org.freedesktop.Notifications"); };
  eventually([&] { return owns_name() || ended(*server_); }, kDesktopStartLimit);
  if (!owns_name()) throw std::runtime_error(command.front() + " did not start\n" + outputs());
}

std::string NotificationServer::outputs() const {
  return "session bus:\n" + bus_.output() + "notification server:\n" + read_file(dir_ / "server.out");
}

std::string NotificationServer::control(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{kind_ == Kind::kMako ? "makoctl" : "dunstctl"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const ProcessResult run = run_program(user_.command(env_, command), {}, 30s);
  if (run.exit_code != 0) {
    throw std::runtime_error(command.front() + " " + arguments.front() + " failed: " + run.err + "\n" + outputs());
  }
  return run.out;
}

std::vector<ShownWith> NotificationServer::shown() const {
  if (kind_ == Kind::kMako) return shown_by_mako();
  std::vector<ShownWith> all;
  std::ifstream in(dir_ / "shown.tsv");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    ShownWith n;
    std::getline(fields, n.texts.app, '\t');
    std::getline(fields, n.icon, '\t');
    std::getline(fields, n.desktop_entry, '\t');
    std::getline(fields, n.texts.title, '\t');
    std::getline(fields, n.texts.body);
    all.push_back(std::move(n));
  }
  return all;
}

std::vector<ShownWith> NotificationServer::shown_by_mako() const {
  // {"type": "aa{sv}", "data": [[{"id": {"type": "u", "data": 7}, "summary": {...}, ...}, ...]]}, newest
  // first.
  std::vector<nlohmann::json> on_screen = nlohmann::json::parse(control({"list"})).at("data").at(0);
  std::ranges::sort(on_screen, {}, [](const nlohmann::json& n) { return n.at("id").at("data").get<std::uint32_t>(); });
  std::vector<ShownWith> shown;
  for (const auto& n : on_screen) {
    shown.push_back({.texts = {n.at("app-name").at("data"), n.at("summary").at("data"), n.at("body").at("data")}});
  }
  return shown;
}

std::filesystem::path NotificationServer::launcher_icon() const {
  return dir_ / "icons" / (std::string(kLauncherIconName) + ".png");
}

void NotificationServer::close_all() const {
  if (kind_ == Kind::kMako) {
    static_cast<void>(control({"dismiss", "--all"}));
    return;
  }
  // Whether the close was taken shows in what is on screen afterwards.
  static_cast<void>(bus_.send(
      {"--dest=org.freedesktop.Notifications", kPath, std::string(kDunstInterface) + ".NotificationCloseAll"}));
}

std::vector<std::string> NotificationServer::close_all_and_read() const {
  if (kind_ == Kind::kMako) throw std::logic_error("mako keeps no history of what it drew");
  close_all();
  // The history holds the message dunst drew: its format filled in, as Pango markup.
  const auto reply = bus_.send(
      {"--dest=org.freedesktop.Notifications", kPath, std::string(kDunstInterface) + ".NotificationListHistory"});
  std::vector<std::string> texts;
  for (const auto& message : printed_values(reply.out, "message")) texts.push_back(rendered_markup(message));
  return texts;
}

void NotificationServer::click_top() const {
  static_cast<void>(kind_ == Kind::kMako ? control({"invoke"}) : control({"action", "0"}));
}

}  // namespace ketrona::testing

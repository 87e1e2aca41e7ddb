#include "pages.h"

namespace ketrona::panel_dev {
namespace {

std::string page(std::string_view title, const std::string& content) {
  return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Ketrona \u2014 " +
         html_escaped(title) +
         "</title>\n<style>body{font:16px system-ui,sans-serif;margin:3em auto;max-width:36em;color:#222}"
         "h1{font-size:1.6em}.muted{color:#666}</style></head>\n<body>\n" +
         content + "</body></html>\n";
}

}  // namespace

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string signed_in_page(std::string_view masked_device, std::string_view version) {
  return page("Signed in", "<h1>Signed in</h1>\n<p>Welcome to the Ketrona panel.</p>\n<p class=\"muted\">Device " +
                               html_escaped(masked_device) + " \u00b7 launcher " + html_escaped(version) + "</p>\n");
}

std::string sign_in_refused_page(std::string_view reason) {
  return page("Sign-in refused", "<h1>Sign-in refused</h1>\n<p>" + html_escaped(reason) +
                                     "</p>\n<p class=\"muted\">Open the panel again from the Ketrona launcher.</p>\n");
}

std::string maintenance_page(bool active) {
  return page("Maintenance", active ? "<h1>Under maintenance</h1>\n<p>The Ketrona panel is being updated. "
                                      "Please try again later.</p>\n"
                                    : "<h1>No maintenance</h1>\n<p>The Ketrona panel is available.</p>\n");
}

}  // namespace ketrona::panel_dev

// Reading the service's JSON answers (parse_json_answer: the nesting check, then the parse) against a
// plain nlohmann::json::parse of the same bytes, on answers of about 1 MiB.
//
//   json_bench [--runs N]      (default: 15 runs of each, the median shown)
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "net/json_answer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// {"notifications": [item, item, ...]} of about 1 MiB.
std::string poll_answer(const std::function<std::string(std::size_t)>& item) {
  std::string text = R"({"notifications": [)";
  for (std::size_t i = 0; text.size() < kMiB; ++i) text += (i == 0 ? "" : ",") + item(i);
  return text + "]}";
}

std::string notification(std::size_t id) {
  return R"({"id": )" + std::to_string(id) + R"(, "title": "Tuning file ready", "body": "Stage 2 map for ECU #)" +
         std::to_string(id) + R"( is ready [download]."})";
}

// Lists in lists around an object, so deep that with the answer object and its list they take every
// level an answer may have.
std::string nested_at_the_cap(std::size_t) {
  const auto depth = static_cast<std::size_t>(ketrona::kMaxAnswerDepth - 3);
  return std::string(depth, '[') + "{\"id\": 1}" + std::string(depth, ']');
}

// Milliseconds of one parse, median of runs; a parse that throws counts as well. parse returns the
// size of the value read, so that the work cannot be left out.
double median_ms(int runs, const std::function<std::size_t()>& parse) {
  static volatile std::size_t read = 0;
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const auto started = Clock::now();
    try {
      read = read + parse();
    } catch (const std::exception&) {
    }
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
  }
  return ketrona::bench::median(times);
}

int run(int runs) {
  struct Answer {
    const char* name;
    std::string text;
  };
  const Answer answers[] = {
      {"poll, small notifications", poll_answer(notification)},
      {"poll, empty objects", poll_answer([](std::size_t) { return std::string("{}"); })},
      {"poll, nested to the cap", poll_answer(nested_at_the_cap)},
      {"nested past the cap", std::string(kMiB / 2, '[') + std::string(kMiB / 2, ']')},
  };
  std::printf("json_bench: median of %d runs\n", runs);
  std::printf("%-32s %9s %19s %13s %7s\n", "answer", "bytes", "parse_json_answer", "plain parse", "ratio");
  for (const Answer& answer : answers) {
    const double ours = median_ms(runs, [&] { return ketrona::parse_json_answer(answer.text).size(); });
    const double plain = median_ms(runs, [&] { return nlohmann::json::parse(answer.text).size(); });
    std::printf("json: %-26s %9zu %16.3f ms %10.3f ms %6.2fx\n", answer.name, answer.text.size(), ours, plain,
                ours / plain);
  }
  std::printf("target: parse_json_answer within 2x of the plain parse (text past the cap is refused instead)\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ketrona::bench::bench_main("json_bench", [&] {
    const ketrona::bench::BenchOptions options(argc, argv, {"--runs"}, "usage: json_bench [--runs N]");
    return run(static_cast<int>(options.number("--runs", 15, 1)));
  });
}

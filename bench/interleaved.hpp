// A benchmark's floor and subject run in turn, several times, and judged by
// their medians: one sample of a busy machine moves a ratio by a third, while
// the median of pairs taken side by side moves little. Every run's figures are
// printed, so a spread stays visible. Single-threaded; prints to stdout.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <type_traits>
#include <vector>

namespace bench {

// Five pairs at least: their median ignores two odd runs on either side.
constexpr int pairs = 5;

inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

template <class Floor, class Subject>
struct Runs {
  std::vector<Floor> floor;
  std::vector<Subject> subject;
};

// floor, subject, floor, subject, ...: a slow stretch of the machine falls on
// both sides of a pair rather than on one side of the verdict.
template <class FloorRun, class SubjectRun>
auto interleaved(FloorRun floor, SubjectRun subject, int count = pairs) {
  Runs<std::invoke_result_t<FloorRun>, std::invoke_result_t<SubjectRun>> runs;
  for (int i = 0; i < count; ++i) {
    runs.floor.push_back(floor());
    runs.subject.push_back(subject());
  }
  return runs;
}

// One figure of every run, in run order.
template <class Run, class Of>
std::vector<double> figures(const std::vector<Run>& runs, Of of) {
  std::vector<double> out;
  for (const auto& run : runs) out.push_back(static_cast<double>(of(run)));
  return out;
}

// Each pair's subject over its floor.
inline std::vector<double> ratios(const std::vector<double>& subject, const std::vector<double>& floor) {
  std::vector<double> out;
  for (std::size_t i = 0; i < subject.size() && i < floor.size(); ++i) out.push_back(subject[i] / floor[i]);
  return out;
}

struct Column {
  std::string name;
  std::vector<double> values;
  int decimals = 3;
};

// A row per run, then the medians' row.
inline void print_runs(const std::vector<Column>& columns) {
  std::size_t rows = 0;
  std::printf("%-8s", "run");
  for (const auto& c : columns) {
    std::printf(" %*s", static_cast<int>(std::max<std::size_t>(c.name.size(), 10)), c.name.c_str());
    rows = std::max(rows, c.values.size());
  }
  std::printf("\n");
  auto row = [&](const char* label, auto value_of) {
    std::printf("%-8s", label);
    for (const auto& c : columns) {
      std::printf(" %*.*f", static_cast<int>(std::max<std::size_t>(c.name.size(), 10)), c.decimals, value_of(c));
    }
    std::printf("\n");
  };
  for (std::size_t r = 0; r < rows; ++r) {
    const std::string label = std::to_string(r + 1);
    row(label.c_str(), [&](const Column& c) { return r < c.values.size() ? c.values[r] : 0.0; });
  }
  row("median", [](const Column& c) { return median(c.values); });
  std::fflush(stdout);
}

}  // namespace bench

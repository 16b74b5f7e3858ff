// `cat` of a 64 MiB file inside a terminal: bytes per second through the
// reader thread, the emulator and the event emission on the native side,
// against the floor of the same `cat` in a bare pseudo-terminal read into
// nothing (goal: at least 0.6 of the floor). The page's terminal widget draws
// the same stream; the native side must never be what holds it back
// (bench_terminal_page runs this program and times the same stream end to end
// into the dock's terminal). The two run in turn, nine times unless the first
// argument gives another count, and the medians are judged. Exits 1 when the
// goal is missed.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "bench/interleaved.hpp"
#include "workspace/terminal/spawn.hpp"
#include "workspace/terminal/terminals.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace workspace::terminal;

constexpr double goal = 0.6;
// A pair takes about two seconds, and the bare terminal reads anywhere from
// 35 to 135 MiB/s from one run to the next: more pairs than most benchmarks
// run, so the median moves less.
constexpr int pairs = 9;
constexpr std::size_t line_length = 100;  // 99 characters and a line feed
constexpr std::size_t lines = ((64u << 20) + line_length - 1) / line_length;  // 64 MiB, whole lines
constexpr std::size_t file_size = lines * line_length;

// The terminal turns every line feed into CR LF, so this many bytes come out.
constexpr std::size_t stream_size = file_size + lines;

double mib_per_second(std::size_t bytes, Clock::duration took) {
  return static_cast<double>(bytes) / (1 << 20) / std::chrono::duration<double>(took).count();
}

// The same program in a bare pseudo-terminal, its output read and dropped.
double floor_rate(const std::string& program) {
  const auto start = Clock::now();
  auto spawned = spawn({program, std::nullopt, environment_with_term("xterm-256color"), 30, 100});
  if (!spawned) {
    std::fprintf(stderr, "%s\n", spawned.error().c_str());
    std::exit(1);
  }
  std::size_t read_bytes = 0;
  std::string buffer(8192, '\0');
  for (;;) {
    pollfd fd{spawned->master.get(), POLLIN, 0};
    if (::poll(&fd, 1, -1) < 0) continue;
    const ssize_t n = ::read(spawned->master.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EAGAIN) continue;
    if (n <= 0) break;
    read_bytes += static_cast<std::size_t>(n);
  }
  const auto took = Clock::now() - start;
  spawned->child->wait();
  if (read_bytes != stream_size) std::fprintf(stderr, "floor read %zu bytes, expected %zu\n", read_bytes, stream_size);
  return mib_per_second(read_bytes, took);
}

// Through a `Terminals` registry whose events are serialised and counted.
double native_rate(const std::string& program) {
  std::mutex lock;
  std::condition_variable done;
  std::uint64_t end = 0;
  auto app = platform::webview::AppHandle::detached(
      [&](std::string_view, std::string_view name, const platform::webview::JsonText& payload) {
        if (name != "terminal-output") return;
        const auto at = payload.str().rfind("\"end\":");
        const auto value = std::strtoull(payload.str().c_str() + at + 6, nullptr, 10);
        {
          std::lock_guard guard{lock};
          end = value;
        }
        done.notify_all();
      });
  ::setenv("SHELL", program.c_str(), 1);
  auto terminals = std::make_shared<Terminals>(app);
  const auto start = Clock::now();
  auto info = terminals->create(std::nullopt, Size{30, 100});
  if (!info) {
    std::fprintf(stderr, "%s\n", info.error().c_str());
    std::exit(1);
  }
  {
    std::unique_lock guard{lock};
    done.wait(guard, [&] { return end >= stream_size; });
  }
  const auto took = Clock::now() - start;
  terminals->close_all();
  return mib_per_second(stream_size, took);
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/bench-terminal-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  {
    std::string line;
    for (std::size_t i = 0; i + 1 < line_length; ++i) line += static_cast<char>('a' + i % 26);
    line += '\n';
    std::ofstream out{dir / "data.txt", std::ios::binary};
    for (std::size_t i = 0; i < lines; ++i) out << line;
  }
  const auto program = (dir / "cat-data").string();
  std::ofstream{program} << "#!/bin/sh\nexec cat '" << (dir / "data.txt").string() << "'\n";
  fs::permissions(program, fs::perms::owner_all);

  const int count = argc > 1 ? std::atoi(argv[1]) : pairs;
  const auto runs = bench::interleaved([&] { return floor_rate(program); }, [&] { return native_rate(program); },
                                       std::max(count, 1));
  fs::remove_all(dir);
  const auto ratios = bench::ratios(runs.subject, runs.floor);
  bench::print_runs({{"floor MiB/s", runs.floor, 1}, {"native MiB/s", runs.subject, 1}, {"ratio", ratios, 2}});
  const double ratio = bench::median(ratios);
  std::printf("floor (bare pseudo-terminal, read into nothing): %8.1f MiB/s  (median)\n", bench::median(runs.floor));
  std::printf("native (reader, emulator, events):                %8.1f MiB/s  (median)\n",
              bench::median(runs.subject));
  const bool met = ratio >= goal;
  std::printf("median ratio %.2f (goal: the native side at least %.1f of the floor): %s\n", ratio, goal,
              met ? "met" : "missed");
  return met ? 0 : 1;
}

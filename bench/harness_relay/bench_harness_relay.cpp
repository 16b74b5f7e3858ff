// Harness notifications per second through the native relay: a child that
// answers "initialize" and then writes 200 000 notifications of about 300
// bytes, started and read by the real start path (spawn_and_initialize, the
// standard-output reader, handle_line, the bus with one listener, the
// "rpc-notification" emission into a counting sink that checks the order),
// against the floor: the same child's output through the line reader alone,
// in the same run. The two run in turn, several times, and the median of the
// pairs' ratios is judged. Exits 1 when a notification is lost or out of
// order, or when the relay's median takes more than 2.5x the floor's time. The page's side (the web view receiving the events) is
// bench_harness_relay_e2e's.
//
// The child is this program again, started with "app-server" as the harness is.
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fmt/core.h>
#include <future>
#include <mutex>
#include <string>
#include <string_view>

#include "bench/interleaved.hpp"
#include "harness/app_server.hpp"
#include "harness/boot.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/child_process.hpp"
#include "platform/runtime/line_reader.hpp"
#include "platform/runtime/runtime.hpp"

namespace {

namespace runtime = platform::runtime;
using Clock = std::chrono::steady_clock;

constexpr std::size_t notification_count = 200'000;
constexpr std::size_t lines_per_block = 500;
// A pair takes a quarter of a second: more pairs than most benchmarks run.
constexpr int pairs = 9;
constexpr double goal = 2.5;
constexpr std::string_view count_variable = "BENCH_RELAY_COUNT";
constexpr std::string_view handshake_variable = "BENCH_RELAY_HANDSHAKE";

// What the harness sends most while a turn streams; the item id carries the
// sequence number so the sink can check the order.
std::string notification(std::size_t n) {
  return fmt::format(
      R"({{"method":"item/agentMessage/delta","params":{{"delta":"The failing test reads the settings file before )"
      R"(the harness wrote it; moving the read after the handshake fixes it. ","itemId":"msg_{:012}",)"
      R"("threadId":"0199a3f2-6c1e-7d40-9a8b-3f6e2d1c0b5a","turnId":"0199a3f2-7a10-7c22-8e4f-5b6a7c8d9e0f"}}}})"
      "\n",
      n);
}

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string read_line() {
  std::string line;
  char c;
  while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// The stand-in harness: the handshake (unless switched off), then the flood.
int replay() {
  const char* count_text = std::getenv(count_variable.data());
  const std::size_t count = count_text ? std::strtoull(count_text, nullptr, 10) : notification_count;
  const char* handshake = std::getenv(handshake_variable.data());
  if (!handshake || std::string_view{handshake} != "0") {
    auto request = platform::json::parse(read_line());
    if (!request || !request->is_object() || !request->contains("id")) return 2;
    platform::json::Json answer = {{"id", (*request)["id"]},
                                   {"result", {{"quarnHome", "/nonexistent"}, {"userAgent", "replay/1"}}}};
    if (!write_all(platform::json::dump(answer) + "\n")) return 2;
    read_line();  // "initialized"
  }
  std::string block;
  for (std::size_t n = 0; n < count; ++n) {
    block += notification(n);
    if ((n + 1) % lines_per_block == 0 || n + 1 == count) {
      if (!write_all(block)) return 2;
      block.clear();
    }
  }
  return 0;
}

struct Figure {
  double seconds = 0;
  std::size_t lines = 0;
  std::size_t bad = 0;  // lost, out of order or unreadable
  std::size_t bus = 0;  // seen by the bus listener
  std::size_t lagged = 0;
};

runtime::SpawnOptions child_options(const std::string& self, bool handshake) {
  runtime::SpawnOptions options;
  options.program = self;
  options.args = {"app-server"};
  options.env.emplace_back(std::string{handshake_variable}, handshake ? "1" : "0");
  options.out = runtime::Stdio::pipe;
  options.in = runtime::Stdio::pipe;
  return options;
}

// The floor: the child's output through the line reader, draining buffered
// lines the way the harness reader does, and nothing else.
Figure floor_round(const std::string& self) {
  Figure figure;
  asio::io_context io;
  const auto start = Clock::now();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto child = runtime::ChildProcess::spawn(io.get_executor(), child_options(self, false));
        if (!child) throw std::runtime_error(child.error());
        runtime::LineReader reader{std::move(*child->take_stdout()), runtime::Utf8::strict};
        while (true) {
          while (auto buffered = reader.next_buffered()) {
            if (*buffered) ++figure.lines;
            else ++figure.bad;
          }
          auto line = co_await reader.next();
          if (!line) {
            ++figure.bad;
            break;
          }
          if (!*line) break;
          ++figure.lines;
        }
        figure.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        co_await child->wait();
      },
      [](std::exception_ptr e) { runtime::log_task_failure("floor", e); });
  io.run();
  return figure;
}

// The relay: the real start path on the application's runtime, events into a sink.
Figure relay_round(const std::string& self) {
  Figure figure;
  std::mutex lock;
  std::condition_variable changed;
  bool ended = false;
  std::size_t next = 0;
  Clock::time_point last;
  auto app = platform::webview::AppHandle::detached(
      [&](std::string_view, std::string_view event, const platform::webview::JsonText& payload) {
        if (event == "server-status") {
          if (payload.str().find(R"("state":"stopped")") == std::string::npos) return;
          std::lock_guard guard{lock};
          ended = true;
          changed.notify_all();
          return;
        }
        if (event != "rpc-notification") return;
        const auto at = payload.str().find("msg_");
        const std::size_t n = at == std::string::npos ? 0 : std::strtoull(payload.str().c_str() + at + 4, nullptr, 10);
        if (at == std::string::npos || n != next) ++figure.bad;
        next = n + 1;
        ++figure.lines;
        last = Clock::now();
      });

  runtime::Runtime rt;
  auto server = harness::AppServer::create(app, rt.executor());
  auto bus = server->subscribe();
  rt.spawn("bus listener", [&, bus = std::move(bus)]() mutable -> asio::awaitable<void> {
    while (figure.bus + figure.lagged < notification_count) {
      auto got = co_await bus.recv();
      if (got) ++figure.bus;
      else if (auto* lag = std::get_if<runtime::Lagged>(&got.error())) figure.lagged += lag->missed;
      else break;
    }
  });

  std::promise<std::string> started;
  const auto start = Clock::now();
  rt.spawn("relay start", [&]() -> asio::awaitable<void> {
    auto done = co_await harness::spawn_and_initialize(server, self, {}, harness::initialize_limit);
    started.set_value(done ? std::string{} : done.error());
  });
  if (auto error = started.get_future().get(); !error.empty()) throw std::runtime_error(error);
  {
    std::unique_lock guard{lock};
    changed.wait(guard, [&] { return ended; });
  }
  figure.seconds = std::chrono::duration<double>(last - start).count();
  if (figure.lines != notification_count) figure.bad += notification_count - std::min(figure.lines, notification_count);
  rt.shutdown();
  return figure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view{argv[1]} == "app-server") return replay();
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  ::setenv(count_variable.data(), std::to_string(notification_count).c_str(), 1);
  fmt::print("{} notifications of {} bytes, {} pairs of runs, floor first\n", notification_count,
             notification(0).size(), pairs);

  const auto runs = bench::interleaved([&] { return floor_round(self); }, [&] { return relay_round(self); }, pairs);
  const auto floor_seconds = bench::figures(runs.floor, [](const Figure& f) { return f.seconds; });
  const auto relay_seconds = bench::figures(runs.subject, [](const Figure& f) { return f.seconds; });
  const auto ratios = bench::ratios(relay_seconds, floor_seconds);
  bench::print_runs({{"floor s", floor_seconds},
                     {"relay s", relay_seconds},
                     {"ratio", ratios, 2},
                     {"bus received", bench::figures(runs.subject, [](const Figure& f) { return f.bus; }), 0},
                     {"bus lagged", bench::figures(runs.subject, [](const Figure& f) { return f.lagged; }), 0}});
  auto report = [&](const char* name, double seconds) {
    fmt::print("{:<40} {:>10.0f} lines/s  {:.3f} s (median)\n", name, static_cast<double>(notification_count) / seconds,
               seconds);
  };
  report("child into the line reader (floor)", bench::median(floor_seconds));
  report("reader, handle_line, bus, emission", bench::median(relay_seconds));

  for (std::size_t i = 0; i < runs.floor.size(); ++i) {
    const auto& floor = runs.floor[i];
    const auto& relay = runs.subject[i];
    if (floor.lines != notification_count || floor.bad != 0 || relay.bad != 0) {
      fmt::print("wrong result in run {}: floor {} lines ({} bad), relay {} lines ({} lost or out of order)\n", i + 1,
                 floor.lines, floor.bad, relay.lines, relay.bad);
      return 1;
    }
  }
  const double ratio = bench::median(ratios);
  fmt::print("median ratio {:.2f} (goal: the relay within {:.1f}x of the floor): {}\n", ratio, goal,
             ratio <= goal ? "met" : "missed");
  return ratio <= goal ? 0 : 1;
}

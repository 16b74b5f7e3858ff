// Lines per second through the line reader, alone and with a JSON parse of
// each line, for 500 000 harness notifications of about 300 bytes, against the
// floor: the same bytes read through a pipe into nothing, in the same run.
// Floor, reader and reader with parse run in turn, several times, and the
// medians are judged. Exits 1 when the reader alone takes more than twice the
// floor's time in the median pair.
#include <fcntl.h>
#include <unistd.h>

#include <asio.hpp>
#include <chrono>
#include <cstdio>
#include <fmt/core.h>
#include <functional>
#include <string>
#include <thread>

#include "bench/interleaved.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/line_reader.hpp"

namespace {

using platform::runtime::LineReader;
using platform::runtime::Utf8;

constexpr std::size_t line_count = 500'000;
constexpr std::size_t lines_per_block = 500;
constexpr double goal = 2.0;

// What the harness sends most while a turn streams.
std::string notification(std::size_t n) {
  return fmt::format(
      R"({{"method":"item/agentMessage/delta","params":{{"delta":"The failing test reads the settings file before )"
      R"(the harness wrote it; moving the read after the handshake fixes it. ","itemId":"msg_{:012}",)"
      R"("threadId":"0199a3f2-6c1e-7d40-9a8b-3f6e2d1c0b5a","turnId":"0199a3f2-7a10-7c22-8e4f-5b6a7c8d9e0f"}}}})"
      "\n",
      n);
}

// One block of distinct lines, written over and over.
std::string make_block() {
  std::string block;
  for (std::size_t i = 0; i < lines_per_block; ++i) block += notification(i);
  return block;
}

struct Count {
  std::size_t lines = 0;
  std::size_t bytes = 0;
  std::size_t bad = 0;
};

// Feeds the block into a fresh pipe from a thread of its own while `consume`
// reads the other end; returns the seconds `consume` took.
double timed(const std::string& block, const std::function<Count(int)>& consume, Count& count) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  std::thread writer([fd = fds[1], &block] {
    for (std::size_t b = 0; b < line_count / lines_per_block; ++b) {
      std::size_t done = 0;
      while (done < block.size()) {
        ssize_t n = ::write(fd, block.data() + done, block.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  });
  auto start = std::chrono::steady_clock::now();
  count = consume(fds[0]);
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  writer.join();
  return seconds;
}

Count into_nothing(int fd) {
  Count count;
  char buffer[LineReader::read_size];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) count.bytes += static_cast<std::size_t>(n);
  ::close(fd);
  count.lines = count.bytes / (notification(0).size());
  return count;
}

Count through_reader(int fd, bool parse) {
  Count count;
  asio::io_context io;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        LineReader reader(asio::posix::stream_descriptor(io, fd), Utf8::strict);
        auto take = [&](const std::string& line) {
          ++count.lines;
          count.bytes += line.size() + 1;
          if (parse && !platform::json::parse(line)) ++count.bad;
        };
        while (true) {
          // The way the harness reader drains: buffered lines without a suspension.
          while (auto buffered = reader.next_buffered()) {
            if (*buffered) take(**buffered);
            else ++count.bad;
          }
          auto line = co_await reader.next();
          if (!line) {
            ++count.bad;
            continue;
          }
          if (!*line) co_return;
          take(**line);
        }
      },
      asio::detached);
  io.run();
  return count;
}

struct Figure {
  double seconds = 0;
  Count count;
};

Figure measured(const std::string& block, const std::function<Count(int)>& consume) {
  Figure figure;
  figure.seconds = timed(block, consume, figure.count);
  return figure;
}

}  // namespace

int main() {
  const std::string block = make_block();
  fmt::print("{} lines of {} bytes ({:.1f} MB), {} rounds of floor, reader, reader with parse\n", line_count,
             notification(0).size(), static_cast<double>(block.size()) * (line_count / lines_per_block) / 1e6,
             bench::pairs);

  struct Readers {
    Figure reader, parsed;
  };
  const auto runs = bench::interleaved(
      [&] { return measured(block, into_nothing); },
      [&] {
        return Readers{measured(block, [](int fd) { return through_reader(fd, false); }),
                       measured(block, [](int fd) { return through_reader(fd, true); })};
      },
      bench::pairs);
  const auto floor_seconds = bench::figures(runs.floor, [](const Figure& f) { return f.seconds; });
  const auto reader_seconds = bench::figures(runs.subject, [](const Readers& r) { return r.reader.seconds; });
  const auto parsed_seconds = bench::figures(runs.subject, [](const Readers& r) { return r.parsed.seconds; });
  const auto ratios = bench::ratios(reader_seconds, floor_seconds);
  bench::print_runs({{"floor s", floor_seconds},
                     {"reader s", reader_seconds},
                     {"parsed s", parsed_seconds},
                     {"reader ratio", ratios, 2},
                     {"parsed ratio", bench::ratios(parsed_seconds, floor_seconds), 2}});

  const double floor = bench::median(floor_seconds);
  auto report = [&](const char* name, double seconds) {
    fmt::print("{:<28} {:>10.0f} lines/s  {:.3f} s (median)\n", name, static_cast<double>(line_count) / seconds,
               seconds);
  };
  report("pipe into nothing (floor)", floor);
  report("line reader", bench::median(reader_seconds));
  report("line reader + JSON parse", bench::median(parsed_seconds));

  for (std::size_t i = 0; i < runs.floor.size(); ++i) {
    const auto& [reader, parsed] = runs.subject[i];
    const bool complete = reader.count.lines == line_count && parsed.count.lines == line_count &&
                          reader.count.bad == 0 && parsed.count.bad == 0 &&
                          reader.count.bytes == runs.floor[i].count.bytes;
    if (!complete) {
      fmt::print("wrong result in round {}: {} and {} lines, {} and {} bad\n", i + 1, reader.count.lines,
                 parsed.count.lines, reader.count.bad, parsed.count.bad);
      return 1;
    }
  }
  const double ratio = bench::median(ratios);
  fmt::print("median ratio {:.2f} (goal: the line reader within {:.0f}x of the floor): {}\n", ratio, goal,
             ratio <= goal ? "met" : "missed");
  return ratio <= goal ? 0 : 1;
}

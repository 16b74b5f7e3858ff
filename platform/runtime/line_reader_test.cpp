#include "platform/runtime/line_reader.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <string>
#include <vector>

#include "platform/runtime/child_process.hpp"
#include "platform/runtime/test_support.hpp"

namespace platform::runtime {
namespace {

using namespace std::chrono_literals;
using testing_support::run_under_deadline;

// Each item: "line {text}", "error {text}" or "end".
asio::awaitable<std::vector<std::string>> read_every_line(LineReader& reader) {
  std::vector<std::string> seen;
  while (true) {
    auto next = co_await reader.next();
    if (!next) {
      seen.push_back("error " + next.error());
    } else if (!*next) {
      seen.push_back("end");
      co_return seen;
    } else {
      seen.push_back("line " + **next);
    }
  }
}

// `sh -c script`, its standard output on a pipe.
auto spawn_shell(const asio::any_io_executor& executor, const std::string& script) {
  SpawnOptions options;
  options.program = "/bin/sh";
  options.args = {"-c", script};
  options.out = Stdio::pipe;
  return ChildProcess::spawn(executor, std::move(options));
}

// The output of `sh -c script`, read line by line.
std::vector<std::string> lines_of(const std::string& script, Utf8 mode) {
  std::vector<std::string> seen;
  run_under_deadline([&]() -> asio::awaitable<void> {
    auto child = spawn_shell(co_await asio::this_coro::executor, script);
    CO_ASSERT_TRUE(child);
    LineReader reader(std::move(*child->take_stdout()), mode);
    seen = co_await read_every_line(reader);
    co_await child->wait();
  });
  return seen;
}

using Lines = std::vector<std::string>;

TEST(LineReader, SplitsLikeTheWireExpects) {
  const std::string invalid = "stream did not contain valid UTF-8";
  struct Case {
    std::string name, script;
    Utf8 mode;
    Lines lines;
  } cases[] = {
      {"LF, CR-LF and an unterminated last line", R"(printf 'one\ntwo\r\nthree')", Utf8::strict,
       {"line one", "line two", "line three", "end"}},
      {"a CR not right before the LF stays", R"(printf 'a\rb\n\r\r\n')", Utf8::strict, {"line a\rb", "line \r", "end"}},
      {"an unterminated CR stays", R"(printf 'x\r')", Utf8::strict, {"line x\r", "end"}},
      {"empty lines count", R"(printf '\n\r\n\n')", Utf8::strict, {"line ", "line ", "line ", "end"}},
      {"no output at all", "true", Utf8::strict, {"end"}},
      {"UTF-8 passes", R"(printf 'h\303\251 \342\202\254\n')", Utf8::strict, {"line h\u00e9 \u20ac", "end"}},
      {"strict: a bad line is an error and reading goes on", R"(printf 'ok\n\377bad\nafter\n')", Utf8::strict,
       {"line ok", "error " + invalid, "line after", "end"}},
      {"strict: an unterminated bad line", R"(printf 'ok\ncaf\303')", Utf8::strict, {"line ok", "error " + invalid, "end"}},
      {"lossy: bad bytes become U+FFFD", R"(printf 'ok\n\377bad\nafter\n')", Utf8::lossy,
       {"line ok", "line \ufffdbad", "line after", "end"}},
      {"lossy: a cut sequence at the end", R"(printf 'caf\303')", Utf8::lossy, {"line caf\ufffd", "end"}},
      {"lossy: a CR before LF still goes", R"(printf '\377\r\n')", Utf8::lossy, {"line \ufffd", "end"}},
      {"a 1 MiB line between short ones", "echo before; head -c 1048576 /dev/zero | tr '\\0' a; echo; echo after",
       Utf8::strict, {"line before", "line " + std::string(1 << 20, 'a'), "line after", "end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lines_of(c.script, c.mode), c.lines);
  }
}

TEST(LineReader, ManyLinesAcrossReadBoundaries) {
  Lines expected;
  for (int i = 1; i <= 30000; ++i) expected.push_back("line " + std::to_string(i) + std::string(i % 97, '.'));
  expected.push_back("end");
  // Lines of varying length so that line ends fall anywhere within the 8 KiB reads.
  EXPECT_EQ(lines_of("i=1; while [ $i -le 30000 ]; do printf \"%s%.$((i % 97))s\\n\" $i " + std::string(96, '.') +
                         "; i=$((i + 1)); done",
                     Utf8::strict),
            expected);
}

// The same output read in place (next_view, next_buffered_view) with reads of
// `read_size` bytes, in the form read_every_line gives.
Lines views_of(const std::string& script, Utf8 mode, std::size_t read_size) {
  Lines seen;
  run_under_deadline([&]() -> asio::awaitable<void> {
    auto child = spawn_shell(co_await asio::this_coro::executor, script);
    CO_ASSERT_TRUE(child);
    LineReader reader(std::move(*child->take_stdout()), mode, read_size);
    auto describe = [&](const auto& line) {
      if (!line) seen.push_back("error " + line.error());
      else seen.push_back("line " + std::string{*line});
    };
    while (true) {
      auto line = co_await reader.next_view();
      if (line && !*line) break;
      if (line) seen.push_back("line " + std::string{**line});
      else seen.push_back("error " + line.error());
      while (auto buffered = reader.next_buffered_view()) describe(*buffered);
    }
    seen.push_back("end");
    co_await child->wait();
  });
  return seen;
}

TEST(LineReader, InPlaceReadsOfAnySizeSplitTheSameWay) {
  const std::pair<std::string, Utf8> scripts[] = {
      {R"(printf 'one\ntwo\r\nthree')", Utf8::strict},
      {R"(printf 'a\rb\n\r\r\n\n')", Utf8::strict},
      {R"(printf 'ok\n\377bad\nafter\ncaf\303')", Utf8::strict},
      {R"(printf 'ok\n\377bad\nafter\n\377\r\ncaf\303')", Utf8::lossy},
      {"i=1; while [ $i -le 3000 ]; do printf \"%s%.$((i % 97))s\\n\" $i " + std::string(96, '.') +
           "; i=$((i + 1)); done",
       Utf8::strict},
  };
  for (const auto& [script, mode] : scripts) {
    SCOPED_TRACE(script);
    const Lines expected = lines_of(script, mode);
    for (std::size_t read_size : {std::size_t{1}, std::size_t{7}, std::size_t{256} << 10}) {
      SCOPED_TRACE(read_size);
      EXPECT_EQ(views_of(script, mode, read_size), expected);
    }
  }
}

class RawPipe {
 public:
  RawPipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_ = fds[0];
    write_ = fds[1];
  }
  ~RawPipe() { close_writer(); }
  int take_reader() { return std::exchange(read_, -1); }
  void write(std::string_view bytes) { EXPECT_EQ(::write(write_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  void close_writer() {
    if (write_ >= 0) ::close(std::exchange(write_, -1));
  }

 private:
  int read_ = -1, write_ = -1;
};

TEST(LineReader, BufferedLinesComeWithoutReading) {
  RawPipe pipe;
  run_under_deadline([&pipe]() -> asio::awaitable<void> {
    LineReader reader(asio::posix::stream_descriptor(co_await asio::this_coro::executor, pipe.take_reader()),
                      Utf8::strict);
    EXPECT_FALSE(reader.next_buffered());
    pipe.write("a\nb\r\nc");
    auto first = co_await reader.next();
    CO_ASSERT_TRUE(first && *first);
    EXPECT_EQ(**first, "a");
    auto second = reader.next_buffered();
    CO_ASSERT_TRUE(second && *second);
    EXPECT_EQ(**second, "b");
    EXPECT_FALSE(reader.next_buffered()) << "an unfinished line is not a line yet";
    pipe.close_writer();
    auto rest = co_await read_every_line(reader);
    EXPECT_EQ(rest, (Lines{"line c", "end"}));
  });
}

// A `next` that loses a race stops waiting and loses no bytes: what it had
// read of an unfinished line is still there for the next call.
TEST(LineReader, ALostRaceStopsTheReadAndKeepsTheBytes) {
  using namespace asio::experimental::awaitable_operators;
  RawPipe pipe;
  asio::io_context io;
  run_under_deadline(io, [&pipe]() -> asio::awaitable<void> {
    auto ex = co_await asio::this_coro::executor;
    LineReader reader(asio::posix::stream_descriptor(ex, pipe.take_reader()), Utf8::strict);
    pipe.write("par");
    asio::steady_timer timer(ex, 5ms);
    auto first = co_await (reader.next() || timer.async_wait(asio::use_awaitable));
    EXPECT_EQ(first.index(), 1u);
    pipe.write("tial\nnext\n");
    pipe.close_writer();
    auto rest = co_await read_every_line(reader);
    EXPECT_EQ(rest, (Lines{"line partial", "line next", "end"}));
  });
  EXPECT_TRUE(io.stopped()) << "the cancelled read is still parked";
}

}  // namespace
}  // namespace platform::runtime

#include "platform/mcp/line_server.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace platform::mcp {
namespace {

// An in-memory file holding `text`, rewound for reading.
int memory_file(const std::string& text) {
  int fd = memfd_create("line-server-test", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string read_back(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string all;
  char chunk[4096];
  while (auto got = ::read(fd, chunk, sizeof chunk)) {
    if (got < 0) break;
    all.append(chunk, static_cast<std::size_t>(got));
  }
  return all;
}

// Answers "ping" with {} and "echo" with its params; everything else is unknown.
struct Recorder {
  std::vector<std::string> methods;
  tl::expected<Json, RpcError> operator()(const Request& request) {
    methods.push_back(request.method.is_string() ? request.method.get<std::string>() : "<none>");
    if (request.method == "ping") return Json::object();
    if (request.method == "echo") return request.params;
    return tl::unexpected(method_not_found(request.method));
  }
};

struct Served {
  std::string out;
  std::vector<std::string> methods;
};

Served serve_text(const std::string& input) {
  int in = memory_file(input);
  int out = memory_file("");
  Recorder recorder;
  serve_lines(in, out, [&](const Request& r) { return recorder(r); });
  Served served{read_back(out), recorder.methods};
  ::close(in);
  ::close(out);
  return served;
}

TEST(LineServer, AnswersEachMessageWithAnIdOnce) {
  struct Case {
    std::string name;
    std::string input;
    std::string output;
  } cases[] = {
      {"ping", R"({"jsonrpc":"2.0","id":7,"method":"ping"})" "\n",
       R"({"id":7,"jsonrpc":"2.0","result":{}})" "\n"},
      {"unknown method", R"({"jsonrpc":"2.0","id":"a","method":"resources/list"})" "\n",
       R"({"error":{"code":-32601,"message":"Method not found: resources/list"},"id":"a","jsonrpc":"2.0"})" "\n"},
      {"blank, white space and broken lines are skipped",
       "\n   \n{not json\n" R"({"id":1,"method":"ping"})" "\n",
       R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
      {"two messages on one line are one bad line",
       R"({"id":1,"method":"ping"} {"id":2,"method":"ping"})" "\n", ""},
      {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n", ""},
      {"tools/call without an id is not run",
       R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"x"}})" "\n", ""},
      {"null id", R"({"id":null,"method":"ping"})" "\n", R"({"id":null,"jsonrpc":"2.0","result":{}})" "\n"},
      {"negative id", R"({"id":-4,"method":"ping"})" "\n", R"({"id":-4,"jsonrpc":"2.0","result":{}})" "\n"},
      {"object id", R"({"id":{"b":1,"a":[2]},"method":"ping"})" "\n",
       R"({"id":{"a":[2],"b":1},"jsonrpc":"2.0","result":{}})" "\n"},
      {"method with a trailing blank", R"({"id":1,"method":"ping "})" "\n",
       R"({"error":{"code":-32601,"message":"Method not found: ping "},"id":1,"jsonrpc":"2.0"})" "\n"},
      {"missing method", R"({"id":1})" "\n",
       R"({"error":{"code":-32601,"message":"Method not found: "},"id":1,"jsonrpc":"2.0"})" "\n"},
      {"method that is not a string", R"({"id":1,"method":5})" "\n",
       R"({"error":{"code":-32601,"message":"Method not found: "},"id":1,"jsonrpc":"2.0"})" "\n"},
      {"a client's response", R"({"id":3,"jsonrpc":"2.0","result":{}})" "\n",
       R"({"error":{"code":-32601,"message":"Method not found: "},"id":3,"jsonrpc":"2.0"})" "\n"},
      {"a batch array", R"([{"id":1,"method":"ping"}])" "\n", ""},
      {"CRLF line ends", "{\"id\":1,\"method\":\"ping\"}\r\n{\"id\":2,\"method\":\"ping\"}\r\n",
       R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n" R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n"},
      {"last line without a line feed", R"({"id":9,"method":"ping"})",
       R"({"id":9,"jsonrpc":"2.0","result":{}})" "\n"},
      {"nested keys sorted and line breaks escaped",
       "{\"id\":1,\"method\":\"echo\",\"params\":{\"z\":\"a\\nb\",\"a\":{\"y\":1,\"x\":2}}}\n",
       R"({"id":1,"jsonrpc":"2.0","result":{"a":{"x":2,"y":1},"z":"a\nb"}})" "\n"},
      {"invalid UTF-8 ends the loop",
       R"({"id":1,"method":"ping"})" "\n" "{\"id\":2,\"method\":\"\xff\"}\n" R"({"id":3,"method":"ping"})" "\n",
       R"({"id":1,"jsonrpc":"2.0","result":{}})" "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serve_text(c.input).out, c.output);
  }
}

TEST(LineServer, SkippedMessagesNeverReachTheHandler) {
  auto served = serve_text(R"({"method":"tools/call","params":{}})" "\n" R"({"id":1,"method":"ping"})" "\n");
  EXPECT_EQ(served.methods, std::vector<std::string>{"ping"});
}

TEST(LineServer, LongLinesAreReadWhole) {
  std::string text(100000, 'x');
  auto served = serve_text("{\"id\":1,\"method\":\"echo\",\"params\":\"" + text + "\"}\n");
  EXPECT_EQ(served.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"" + text + "\"}\n");
}

std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(LineServer, DeepNestingIsSkippedNotFollowed) {
  struct Case {
    std::string name;
    std::string line;
    std::string output;
  } cases[] = {
      {"128 levels are read", "{\"id\":1,\"method\":\"echo\",\"params\":" + nested(127, "") + "}",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + nested(127, "") + "}\n"},
      {"brackets inside strings do not count",
       "{\"id\":1,\"method\":\"echo\",\"params\":\"" + nested(300, "\\\"") + "\"}",
       "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":\"" + nested(300, "\\\"") + "\"}\n"},
      // Deep enough to overflow the stack if the reader or writer followed it.
      {"an id nested far too deep", "{\"id\":" + nested(500000, "") + ",\"method\":\"ping\"}", ""},
      {"params nested far too deep", "{\"id\":1,\"method\":\"echo\",\"params\":" + nested(500000, "{}") + "}", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serve_text(c.line + "\n" + R"({"id":2,"method":"ping"})" "\n").out,
              c.output + R"({"id":2,"jsonrpc":"2.0","result":{}})" "\n");
  }
}

TEST(LineServer, AFailedWriteEndsTheLoop) {
  int in = memory_file(R"({"id":1,"method":"ping"})" "\n" R"({"id":2,"method":"ping"})" "\n");
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // nobody reads: the first reply fails with EPIPE
  Recorder recorder;
  serve_lines(in, pipe_fds[1], [&](const Request& r) { return recorder(r); });
  EXPECT_EQ(recorder.methods, std::vector<std::string>{"ping"});
  ::close(pipe_fds[1]);
  ::close(in);
}

TEST(LineServer, ProtocolVersion) {
  struct Case {
    std::string params;
    std::string version;
  } cases[] = {
      {R"({"protocolVersion":"1999-01-01"})", "1999-01-01"},
      {R"({"protocolVersion":""})", ""},
      {R"({"protocolVersion":5})", "2025-06-18"},
      {"null", "2025-06-18"},
      {"[]", "2025-06-18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    EXPECT_EQ(protocol_version(Json::parse(c.params)), c.version);
  }
}

}  // namespace
}  // namespace platform::mcp

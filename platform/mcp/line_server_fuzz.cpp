// JSON-RPC lines into the tool servers' shared line loop, with a handler that
// decodes `tools/call` arguments the way the servers do. Every request (a
// message with an "id") is answered exactly once, in order, with its own id;
// a notification or a line that does not parse gets nothing; a line that is
// not UTF-8 ends the loop.
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "platform/fuzz/fuzz.hpp"
#include "platform/json/json.hpp"
#include "platform/mcp/line_server.hpp"

namespace {

using platform::json::Json;
namespace mcp = platform::mcp;

// An in-memory file standing in for a pipe, without a second thread.
int memory_file(std::string_view bytes) {
  const int fd = ::memfd_create("fuzz", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string read_all(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  char chunk[8192];
  ssize_t got;
  while ((got = ::read(fd, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<std::size_t>(got));
  return out;
}

tl::expected<Json, mcp::RpcError> handle(const mcp::Request& request) {
  if (request.method == "tools/call") {
    const Json& name = mcp::member(request.params, "name");
    const Json& arguments = mcp::member(request.params, "arguments");
    if (!name.is_string()) return tl::unexpected(mcp::RpcError{-32602, "Invalid params"});
    // The decoding every tool starts with: members looked up without inserting.
    Json echoed = Json::object();
    if (arguments.is_object()) {
      for (const auto& [key, value] : arguments.items()) echoed[key] = mcp::member(arguments, key);
    }
    return Json{{"content", Json::array({Json{{"text", platform::json::dump(echoed)}, {"type", "text"}}})},
                {"isError", false}};
  }
  if (request.method == "initialize") return Json{{"protocolVersion", mcp::protocol_version(request.params)}};
  return tl::unexpected(mcp::method_not_found(request.method));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // What the loop must answer, line by line, as its framing reads the input.
  std::vector<Json> expected;
  std::string_view rest = input;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!platform::text::is_valid_utf8(line)) break;
    auto message = platform::json::parse(line);
    if (message && message->is_object() && message->contains("id")) expected.push_back((*message)["id"]);
  }

  const int in = memory_file(input);
  const int out = memory_file("");
  mcp::serve_lines(in, out, handle);
  const std::string written = read_all(out);
  ::close(in);
  ::close(out);

  std::vector<Json> answered;
  std::string_view replies = written;
  while (!replies.empty()) {
    const auto end = replies.find('\n');
    FUZZ_CHECK(end != std::string_view::npos);  // every reply is a whole line
    auto reply = platform::json::parse(replies.substr(0, end));
    FUZZ_CHECK(reply && reply->is_object());
    FUZZ_CHECK((*reply)["jsonrpc"] == "2.0");
    FUZZ_CHECK(reply->contains("result") != reply->contains("error"));
    answered.push_back((*reply)["id"]);
    replies.remove_prefix(end + 1);
  }
  FUZZ_CHECK(answered == expected);
  return 0;
}

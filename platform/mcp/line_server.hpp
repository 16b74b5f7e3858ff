// The stdio framing both tool servers speak: line-delimited JSON-RPC 2.0.
// One message per line in, one compact reply line out (keys sorted), written
// whole and flushed before the next line is read. Runs on the calling thread
// with blocking reads and writes; it knows nothing of any tool.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/json/json.hpp"

namespace platform::mcp {

using platform::json::Json;

// The three members of a request the servers look at. A missing member reads
// as null, and so does every member of a message that is not an object.
struct Request {
  Json id;
  Json method;
  Json params;
};

struct RpcError {
  int code = 0;
  std::string message;
};

// Called once for every message that carries an "id" (null included), in
// arrival order; its answer becomes the reply's "result" or "error".
using Handler = std::function<tl::expected<Json, RpcError>(const Request&)>;

// Serves `in` until it ends, a read fails, a line is not valid UTF-8 or a
// reply cannot be written. Lines that do not parse (a line nesting deeper
// than 128 levels counts as one) and messages without an "id" get no reply.
// SIGPIPE is ignored for the whole process, so a closed reader shows up as a
// failed write instead of killing the server.
void serve_lines(int in_fd, int out_fd, const Handler& handler);

// -32601 with "Method not found: " and the method's text (nothing after the
// blank when the method is missing or not a string).
RpcError method_not_found(const Json& method);

// The "protocolVersion" member of `params` when it is a string, whatever it
// holds; otherwise the version this server speaks.
std::string protocol_version(const Json& params);

inline constexpr std::string_view default_protocol_version = "2025-06-18";

// `value[key]` without inserting or throwing: null when `value` is not an
// object or has no such member.
const Json& member(const Json& value, std::string_view key);

}  // namespace platform::mcp

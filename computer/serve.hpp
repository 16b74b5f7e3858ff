// The computer-use tool server's loop: the shared line framing with this
// server's answers to "initialize", "ping", "tools/list" and "tools/call".
// Runs on the calling thread until standard input ends; one request at a time.
#pragma once

#include <unistd.h>

#include <string_view>

#include "computer/server.hpp"
#include "platform/mcp/line_server.hpp"

namespace computer_use {

struct Streams {
  int in = STDIN_FILENO;
  int out = STDOUT_FILENO;
  int notes = STDERR_FILENO;
};

inline void note(int fd, std::string_view line) {
  // Notes are best effort: a closed standard error must not stop the server.
  std::string text = std::string(line) + "\n";
  [[maybe_unused]] auto written = ::write(fd, text.data(), text.size());
}

template <computer_input::Desktop D>
void serve(D desktop, bool outside, Streams streams = {}, Pause pause = Server<D>::default_pause()) {
  Server<D> server(std::move(desktop), outside, std::move(pause));
  note(streams.notes, "computer-use: server started");
  platform::mcp::serve_lines(
      streams.in, streams.out,
      [&](const platform::mcp::Request& request) -> tl::expected<Json, platform::mcp::RpcError> {
        const Json& method = request.method;
        if (method == "initialize") {
          note(streams.notes, "computer-use: initialize received");
          return Json{{"capabilities", Json{{"tools", Json::object()}}},
                      {"protocolVersion", platform::mcp::protocol_version(request.params)},
                      {"serverInfo", Json{{"name", "brivane-computer"}, {"version", "0.1.0"}}}};
        }
        if (method == "ping") return Json::object();
        if (method == "tools/list") return Json{{"tools", server.outside ? Json::array() : tools()}};
        if (method == "tools/call") {
          const Json& name = platform::mcp::member(request.params, "name");
          return server.call(name.is_string() ? name.get_ref<const std::string&>() : std::string(),
                             platform::mcp::member(request.params, "arguments"));
        }
        return tl::unexpected(platform::mcp::method_not_found(method));
      });
}

}  // namespace computer_use

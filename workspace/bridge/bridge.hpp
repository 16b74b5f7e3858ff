// The bridge's connections: the accept loop on the loopback listener and one
// connection's single request and reply. Each connection is a task of the
// asynchronous runtime on a strand of its own; nothing here touches GTK or the
// `Workspace` directly: what a request reaches (the tool call, the guard check,
// the switch, the token) comes in a `bridge::Service`, so tests script it.
//
// Wire: one line of UTF-8 JSON in, {"token", "guard"} or {"token", "tool",
// "args"}; one compact line out. A request that fails a check is answered by
// closing the connection without writing anything.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/json/json.hpp"
#include "workspace/bridge/request.hpp"
#include "workspace/bridge/workspace.hpp"

namespace workspace::bridge {

struct Limits {
  // Nothing beyond the first this many bytes of a connection is ever read.
  std::size_t max_request = 262144;
  // The request line must be complete this long after the accept; a tool that
  // then waits on the user is not cut short.
  std::chrono::steady_clock::duration read_limit = std::chrono::seconds{10};
  // Connections still waiting for their line or token check; one more closes
  // the one that has waited longest.
  std::size_t max_waiting = 64;
  // After a failed accept (no descriptors left, an aborted connection).
  std::chrono::steady_clock::duration accept_retry = std::chrono::milliseconds{100};
};

struct Service {
  std::string token;
  std::function<bool()> enabled;
  // The tool dispatcher; a failure text becomes an error tool result.
  std::function<asio::awaitable<ToolOutcome>(std::string tool, platform::json::Json args)> call;
  // Whether the window asked about is the application's own; every doubt is true.
  std::function<asio::awaitable<bool>(std::string kind)> guard;
  // A fresh strand for each accepted connection.
  std::function<asio::any_io_executor()> connection_executor;
  Limits limits;
};

// Accepts until the runtime stops; a failed accept is reported on standard
// error once per run of failures and retried after `accept_retry`.
asio::awaitable<void> accept_loop(std::shared_ptr<const Service> service, asio::ip::tcp::acceptor listener);

// One connection, outside the accept loop's bookkeeping.
asio::awaitable<void> serve(std::shared_ptr<const Service> service, asio::ip::tcp::socket connection);

// The service of the application's `Workspace`: its token, switch and
// dispatcher, and `computer_wayland::app_guard` on the runtime's blocking pool.
std::shared_ptr<const Service> service_of(const std::shared_ptr<Workspace>& workspace,
                                          asio::any_io_executor fallback_executor);

}  // namespace workspace::bridge

#include "workspace/bridge/bridge.hpp"

#include <fcntl.h>

#include <cstdio>
#include <list>
#include <mutex>
#include <optional>

#include "platform/runtime/runtime.hpp"
#include "platform/runtime/sync.hpp"
#include "platform/runtime/timeout.hpp"
#include "workspace/bridge/guard.hpp"

namespace workspace::bridge {

using platform::json::Json;

namespace {

constexpr std::size_t read_chunk = 8192;

// The connections still waiting for their request line, oldest first, so a
// flood of idle ones can neither use up the descriptors nor starve the rest.
class Waiting {
 public:
  struct Entry {
    asio::any_io_executor executor;
    std::shared_ptr<asio::ip::tcp::socket> socket;
  };

  // Adds one; when the cap was reached, closes the oldest on its own strand.
  void admit(Entry entry, std::size_t cap) {
    std::optional<Entry> evicted;
    {
      std::lock_guard lock{lock_};
      if (cap > 0 && queue_.size() >= cap) {
        evicted = std::move(queue_.front());
        queue_.pop_front();
      }
      queue_.push_back(std::move(entry));
    }
    if (evicted) {
      asio::post(evicted->executor, [socket = evicted->socket] {
        std::error_code ignored;
        socket->close(ignored);
      });
    }
  }

  // Removes it unless it was evicted already.
  void release(const std::shared_ptr<asio::ip::tcp::socket>& socket) {
    std::lock_guard lock{lock_};
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
      if (it->socket == socket) {
        queue_.erase(it);
        return;
      }
    }
  }

 private:
  std::mutex lock_;
  std::list<Entry> queue_;
};

// The first line of the connection: up to and including the first line feed,
// or everything up to the end of the stream or the cap. Nullopt on a read
// error (the connection closed under it included).
asio::awaitable<std::optional<std::string>> read_request(asio::ip::tcp::socket& socket, std::size_t cap) {
  std::string data;
  std::size_t scanned = 0;
  while (data.size() < cap) {
    const auto room = std::min(read_chunk, cap - data.size());
    const auto old = data.size();
    data.resize(old + room);
    std::error_code error;
    const auto got =
        co_await socket.async_read_some(asio::buffer(data.data() + old, room), asio::redirect_error(asio::use_awaitable, error));
    data.resize(old + got);
    if (auto end = data.find('\n', scanned); end != std::string::npos) {
      data.resize(end + 1);
      co_return data;
    }
    scanned = data.size();
    if (error == asio::error::eof) co_return data;
    if (error) co_return std::nullopt;
  }
  co_return data;
}

// The reply for one checked request, or nullopt to close without one.
asio::awaitable<std::optional<Json>> answer(const Service& service, Json request) {
  auto asked = asked_of(std::move(request));
  if (asked.guard) {
    const bool own = co_await service.guard(std::move(*asked.guard));
    co_return Json{{"onBrivane", own}};
  }
  if (!service.enabled()) co_return text_result("Workspace tools are turned off in Settings.", true);
  auto outcome = co_await service.call(std::move(asked.tool), std::move(asked.args));
  if (!outcome) co_return text_result(outcome.error(), true);
  co_return std::move(*outcome);
}

asio::awaitable<void> finish(asio::ip::tcp::socket& socket, const std::optional<Json>& reply) {
  std::error_code ignored;
  if (reply) {
    auto text = platform::json::dump(*reply);
    text += '\n';
    co_await asio::async_write(socket, asio::buffer(text), asio::redirect_error(asio::use_awaitable, ignored));
  }
  socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

asio::awaitable<void> serve_one(std::shared_ptr<const Service> service, std::shared_ptr<asio::ip::tcp::socket> socket,
                                std::shared_ptr<Waiting> waiting) {
  auto line = co_await platform::runtime::with_timeout(read_request(*socket, service->limits.max_request),
                                                       service->limits.read_limit);
  std::optional<Json> request;
  if (line && *line) request = checked_request(service->token, **line);
  if (waiting) waiting->release(socket);
  if (!request) {
    co_await finish(*socket, std::nullopt);
    co_return;
  }
  auto reply = co_await answer(*service, std::move(*request));
  co_await finish(*socket, reply);
}

// Every doubt answers true: no pool, an error text, a check that never
// answered. The job goes to the pool by hand rather than through
// `Runtime::blocking`: g++ 12 miscompiles handing a job that holds text from
// one coroutine to another there (its text is freed twice).
asio::awaitable<bool> guard_on_pool(std::weak_ptr<platform::runtime::Runtime> runtime, platform::webview::AppHandle app,
                                    std::string kind) {
  auto pool = runtime.lock();
  if (!pool) co_return true;
  auto [sender, receiver] = platform::runtime::Oneshot<bool>::make();
  asio::post(pool->blocking_pool(), [sender = std::move(sender), app = std::move(app), kind = std::move(kind)]() mutable {
    bool own = true;
    try {
      own = computer_wayland::app_guard(app, kind).value_or(true);
    } catch (...) {
    }
    sender.send(own);
  });
  auto answer = co_await receiver.recv();
  co_return answer.value_or(true);
}

void close_on_exec(asio::ip::tcp::socket& socket) { ::fcntl(socket.native_handle(), F_SETFD, FD_CLOEXEC); }

}  // namespace

asio::awaitable<void> serve(std::shared_ptr<const Service> service, asio::ip::tcp::socket connection) {
  co_await serve_one(std::move(service), std::make_shared<asio::ip::tcp::socket>(std::move(connection)), nullptr);
}

asio::awaitable<void> accept_loop(std::shared_ptr<const Service> service, asio::ip::tcp::acceptor listener) {
  auto waiting = std::make_shared<Waiting>();
  bool failing = false;
  for (;;) {
    auto executor = service->connection_executor();
    std::error_code error;
    auto connection = co_await listener.async_accept(executor, asio::redirect_error(asio::use_awaitable, error));
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      // The connection stays in the backlog: once descriptors are free again
      // the next accept takes it.
      if (!failing) std::fprintf(stderr, "workspace bridge: accept failed: %s\n", error.message().c_str());
      failing = true;
      asio::steady_timer pause{co_await asio::this_coro::executor, service->limits.accept_retry};
      co_await pause.async_wait(asio::use_awaitable);
      continue;
    }
    failing = false;
    close_on_exec(connection);
    auto socket = std::make_shared<asio::ip::tcp::socket>(std::move(connection));
    waiting->admit({executor, socket}, service->limits.max_waiting);
    asio::co_spawn(executor, serve_one(service, socket, waiting),
                   [](std::exception_ptr e) { platform::runtime::log_task_failure("bridge connection", e); });
  }
}

std::shared_ptr<const Service> service_of(const std::shared_ptr<Workspace>& workspace,
                                          asio::any_io_executor fallback_executor) {
  auto service = std::make_shared<Service>();
  service->token = workspace->token();
  service->enabled = [workspace] { return workspace->enabled(); };
  service->call = [workspace](std::string tool, Json args) { return workspace->call(std::move(tool), std::move(args)); };
  std::weak_ptr<platform::runtime::Runtime> runtime = workspace->app().state<platform::runtime::Runtime>();
  service->guard = [runtime, app = workspace->app()](std::string kind) {
    return guard_on_pool(runtime, app, std::move(kind));
  };
  service->connection_executor = [runtime, fallback_executor] {
    if (auto pool = runtime.lock()) return pool->executor();
    return fallback_executor;
  };
  return service;
}

}  // namespace workspace::bridge

namespace workspace {

void Workspace::spawn(std::shared_ptr<Workspace> workspace, asio::ip::tcp::acceptor listener) {
  auto executor = listener.get_executor();
  auto service = bridge::service_of(workspace, executor);
  asio::co_spawn(executor, bridge::accept_loop(std::move(service), std::move(listener)),
                 [](std::exception_ptr e) { platform::runtime::log_task_failure("workspace bridge", e); });
}

asio::awaitable<void> Workspace::serve(std::shared_ptr<Workspace> workspace, asio::ip::tcp::socket connection) {
  auto service = bridge::service_of(workspace, connection.get_executor());
  co_await bridge::serve(std::move(service), std::move(connection));
}

}  // namespace workspace

// The client's one connection to the harness's app-server child: the line
// protocol on the child's standard streams, the requests waiting for an answer,
// the dispatch of every line the harness writes, the in-process notification
// bus, the hidden (background) threads and the harness status with its event.
// Starting and watching the child is boot.hpp; the page's commands are
// commands.hpp. Every member may be called from any thread of the runtime.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "harness/server_status.hpp"
#include "platform/json/json.hpp"
#include "platform/runtime/child_process.hpp"
#include "platform/runtime/sync.hpp"
#include "platform/webview/app_handle.hpp"

namespace harness {

using platform::json::Json;

inline constexpr std::string_view not_running = "the Brivane harness is not running";
inline constexpr std::size_t bus_capacity = 1024;
inline constexpr std::size_t stderr_tail_lines = 40;

class AppServer : public std::enable_shared_from_this<AppServer> {
 public:
  using Reply = tl::expected<Json, std::string>;

  // Status "starting", no child, ids from 1, generation 0.
  static std::shared_ptr<AppServer> create(platform::webview::AppHandle app, asio::any_io_executor executor);

  // Writes {"id","method","params"} and waits, without a limit of its own, for
  // the answer: the result, or the harness's error text.
  asio::awaitable<Reply> request(std::string method, Json params);
  // One compact line, keys sorted. The connection is held only for the write.
  asio::awaitable<tl::expected<void, std::string>> write(const Json& message);
  asio::awaitable<tl::expected<void, std::string>> respond(Json id, Json result);
  asio::awaitable<tl::expected<void, std::string>> respond_error(Json id, std::int64_t code, std::string message);

  // Dispatches one line the harness wrote; never fails, never waits for the connection.
  void handle_line(std::string_view line);

  // The same for a burst of lines (what one read brought), handed over in one
  // go: the plain notifications among them are held until `flush`, which
  // gives them all to the bus under one lock, wakes its listeners once, and
  // then emits their events to the page, in order. Any other line first hands
  // over what is held. So every order is the one of lines handled one by one:
  // the bus gets each notification before the page does, and an answer or a
  // server request comes after the events written before it. Flush before
  // waiting for more, or what is held reaches nobody. One task at a time.
  using BusBatch = platform::runtime::Broadcast<Notification>::Batch;
  class Burst {
   public:
    explicit Burst(AppServer& server);
    Burst(const Burst&) = delete;
    Burst& operator=(const Burst&) = delete;
    ~Burst() { flush(); }
    void flush();

   private:
    friend class AppServer;
    void hold(std::string_view method, std::string_view method_json, std::string_view params, bool hidden);
    // Hands what is held to the bus and then to the page; the wake waits for `flush`.
    void hand_over();

    AppServer& server_;
    BusBatch bus_;
    // [0, held_) wait for the bus; the rest are what fell out of the bus's
    // kept values at the last hand-over, reused (their storage with them) by
    // the next notifications.
    std::vector<Notification> notifications_;
    std::size_t held_ = 0;
    // The page's copy of each held notification, back to back, and where each
    // ends (where the previous one ends for a hidden thread's, which the page
    // never sees).
    std::string payloads_;
    std::vector<std::size_t> ends_;
  };
  void handle_line(std::string_view line, Burst& burst);

  void hide_thread(std::string thread_id);
  bool is_hidden(const Json& params) const;
  void fail_pending(std::string_view reason);

  void set_status(ServerStatus status);
  ServerStatus status() const;
  // The harness home while ready. Nothing when the harness reported an empty or
  // relative home, so no file work ever lands relative to the working folder.
  std::optional<std::string> home() const;

  platform::runtime::Broadcast<Notification>::Receiver subscribe();

  // Disconnects and kills the current child and waits for its end; pending
  // requests fail with "app-server stopped". A child that stopped reading while
  // a write holds the connection is signalled through its pidfd first, so the
  // write fails and lets go.
  asio::awaitable<void> stop();
  // For the application's exit: kills without waiting for the child.
  void kill_now();

  // --- used by boot and the readers ---

  // Stores the new child as the connection (replacing one left by an
  // overlapping start without signalling it) and returns its generation.
  asio::awaitable<std::uint64_t> connect(asio::posix::stream_descriptor stdin, platform::runtime::ChildProcess child);
  // The child of `generation` ended its output (or wrote invalid UTF-8).
  asio::awaitable<void> on_disconnect(std::uint64_t generation);
  void append_stderr_line(std::string line);
  void clear_stderr_tail();
  std::vector<std::string> stderr_tail() const;
  // Held by `boot` for its whole run: one start at a time.
  platform::runtime::AsyncMutex& boot_lock() noexcept { return boot_lock_; }

  const platform::webview::AppHandle& app() const noexcept { return app_; }
  const asio::any_io_executor& executor() const noexcept { return executor_; }
  std::size_t pending_count() const;

  AppServer(platform::webview::AppHandle app, asio::any_io_executor executor);

 private:
  struct Connection {
    asio::posix::stream_descriptor stdin;
    platform::runtime::ChildProcess child;
    std::uint64_t generation;
  };
  using Slot = platform::runtime::Oneshot<Reply>::Sender;

  void complete(std::uint64_t id, Reply reply);
  bool starts_hidden_thread(const std::string& method, const Json& params) const;
  bool is_hidden_id(std::string_view thread_id) const;
  // The line parsed in full: everything the plain-notification scan left.
  void handle_message(Json message, BusBatch& bus);
  // Marks the current child as being stopped and gives its killer.
  std::optional<platform::runtime::ChildProcess::Killer> mark_stopping();

  platform::webview::AppHandle app_;
  asio::any_io_executor executor_;

  platform::runtime::AsyncMutex connection_lock_;
  std::optional<Connection> connection_;  // under connection_lock_

  // The current child's pidfd and generation, kept outside the connection lock
  // so a stop can reach a child whose write holds that lock.
  mutable std::mutex current_lock_;
  std::optional<platform::runtime::ChildProcess::Killer> current_killer_;
  std::uint64_t current_generation_ = 0;
  // Generations up to this one are being stopped: their end of output is not
  // an unexpected exit.
  std::atomic<std::uint64_t> stopping_up_to_{0};

  mutable std::mutex pending_lock_;
  std::map<std::uint64_t, Slot> pending_;

  mutable std::mutex status_lock_;
  ServerStatus current_status_ = ServerStatus::starting();

  mutable std::mutex tail_lock_;
  std::vector<std::string> stderr_tail_;

  platform::runtime::Broadcast<Notification> notifications_;

  mutable std::mutex hidden_lock_;
  std::set<std::string, std::less<>> hidden_;
  std::atomic<bool> any_hidden_{false};  // set once the first thread is hidden; threads are never shown again

  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<std::uint64_t> generation_{0};

  platform::runtime::AsyncMutex boot_lock_;
};

}  // namespace harness

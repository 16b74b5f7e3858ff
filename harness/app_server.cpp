#include "harness/app_server.hpp"

#include <csignal>
#include <exception>

#include "harness/notification_scan.hpp"
#include "platform/runtime/runtime.hpp"

namespace harness {

namespace json = platform::json;
using platform::runtime::AsyncMutex;

namespace {

constexpr std::int64_t method_not_found = -32601;

// The thread a message is about: params.threadId wins over params.thread.id.
const std::string* thread_id_of(const Json& params) {
  if (!params.is_object()) return nullptr;
  if (auto found = params.find("threadId"); found != params.end() && found->is_string()) {
    return found->get_ptr<const std::string*>();
  }
  if (auto thread = params.find("thread"); thread != params.end() && thread->is_object()) {
    if (auto id = thread->find("id"); id != thread->end() && id->is_string()) return id->get_ptr<const std::string*>();
  }
  return nullptr;
}

// What the page gets as "rpc-notification", from the JSON text of the method
// and of the parameters, appended to `out`.
void append_notification_payload(std::string& out, std::string_view method_json, std::string_view params_json) {
  out.append(R"({"method":)").append(method_json).append(R"(,"params":)").append(params_json).append("}");
}

std::string notification_payload(std::string_view method_json, std::string_view params_json) {
  std::string payload;
  payload.reserve(method_json.size() + params_json.size() + 23);
  append_notification_payload(payload, method_json, params_json);
  return payload;
}

asio::awaitable<void> refuse(std::shared_ptr<AppServer> server, Json id, std::string method) {
  // The outcome is ignored: a harness we cannot even write to has nothing to wait for.
  co_await server->respond_error(std::move(id), method_not_found, "A background thread cannot use " + method);
}

}  // namespace

std::shared_ptr<AppServer> AppServer::create(platform::webview::AppHandle app, asio::any_io_executor executor) {
  return std::make_shared<AppServer>(std::move(app), std::move(executor));
}

AppServer::AppServer(platform::webview::AppHandle app, asio::any_io_executor executor)
    : app_(std::move(app)),
      executor_(executor),
      connection_lock_(executor),
      notifications_(executor, bus_capacity),
      boot_lock_(executor) {}

asio::awaitable<AppServer::Reply> AppServer::request(std::string method, Json params) {
  const std::uint64_t id = next_id_.fetch_add(1);
  auto [slot, reply] = platform::runtime::Oneshot<Reply>::make(executor_);
  {
    // Recorded before anything is written, so the answer can never come first.
    std::lock_guard lock{pending_lock_};
    pending_.emplace(id, std::move(slot));
  }
  // However the waiting ends (an answer, a failed write, or a caller that
  // stopped waiting, which unwinds this frame), the entry goes with it.
  struct Forget {
    AppServer& server;
    std::uint64_t id;
    ~Forget() {
      std::lock_guard lock{server.pending_lock_};
      server.pending_.erase(id);
    }
  } forget{*this, id};
  Json message = Json::object();
  message["id"] = id;
  message["method"] = std::move(method);
  message["params"] = std::move(params);
  auto written = co_await write(message);
  if (!written) co_return tl::unexpected(std::move(written.error()));
  auto answer = co_await reply.recv();
  if (!answer) co_return tl::unexpected(std::string{"app-server dropped the request"});
  co_return std::move(*answer);
}

asio::awaitable<tl::expected<void, std::string>> AppServer::write(const Json& message) {
  // Built whole before the lock, so the lock covers only the write itself.
  std::string line;
  try {
    line = json::dump(message);
  } catch (const std::exception& e) {
    co_return tl::unexpected(std::string{e.what()});
  }
  line += '\n';
  auto guard = co_await connection_lock_.lock();
  if (!connection_) co_return tl::unexpected(std::string{not_running});
  co_return co_await platform::runtime::write_all(connection_->stdin, line);
}

asio::awaitable<tl::expected<void, std::string>> AppServer::respond(Json id, Json result) {
  Json message = Json::object();
  message["id"] = std::move(id);
  message["result"] = std::move(result);
  co_return co_await write(message);
}

asio::awaitable<tl::expected<void, std::string>> AppServer::respond_error(Json id, std::int64_t code,
                                                                          std::string message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::move(message);
  Json line = Json::object();
  line["error"] = std::move(error);
  line["id"] = std::move(id);
  co_return co_await write(line);
}

void AppServer::handle_line(std::string_view line) {
  Burst burst{*this};
  handle_line(line, burst);
}

AppServer::Burst::Burst(AppServer& server) : server_(server), bus_(server.notifications_.batch()) {}

void AppServer::Burst::hold(std::string_view method, std::string_view method_json, std::string_view params,
                            bool hidden) {
  if (held_ == notifications_.size()) notifications_.emplace_back();
  auto& notification = notifications_[held_++];
  notification.method.assign(method);
  notification.params.assign_text(params);
  if (!hidden) append_notification_payload(payloads_, method_json, params.empty() ? "null" : params);
  ends_.push_back(payloads_.size());
}

void AppServer::Burst::hand_over() {
  if (held_ == 0) return;
  bus_.send_all(std::span{notifications_.data(), held_});
  held_ = 0;
  std::size_t begin = 0;
  for (const std::size_t end : ends_) {
    if (end != begin) {
      server_.app_.emit("rpc-notification",
                        platform::webview::JsonText::raw(std::string{payloads_.data() + begin, end - begin}));
    }
    begin = end;
  }
  payloads_.clear();
  ends_.clear();
}

void AppServer::Burst::flush() {
  hand_over();
  bus_.flush();
}

void AppServer::handle_line(std::string_view line, Burst& burst) {
  std::string sorted;  // the parameters' text, when their keys had to be put in order
  auto plain = scan_plain_notification(line, sorted);
  if (!plain) {
    burst.hand_over();
    if (auto parsed = json::parse(line)) handle_message(std::move(*parsed), burst.bus_);
    return;
  }
  // Parameters already written as we would write them go on as their text:
  // the page gets the same bytes, and the bus parses them only for a listener
  // that reads them.
  const bool hidden = plain->thread_id && is_hidden_id(*plain->thread_id);
  burst.hold(plain->method, plain->method_json, plain->params, hidden);
}

void AppServer::handle_message(Json message, BusBatch& bus) {
  const Json* id = nullptr;
  const Json* method = nullptr;
  Json* params = nullptr;
  if (message.is_object()) {
    if (auto found = message.find("id"); found != message.end()) id = &*found;
    if (auto found = message.find("method"); found != message.end()) method = &*found;
    if (auto found = message.find("params"); found != message.end()) params = &*found;
  }
  static const Json null_params;
  const Json& params_or_null = params ? *params : null_params;

  if (method && method->is_string() && id) {
    const auto& name = method->get_ref<const std::string&>();
    if (is_hidden(params_or_null)) {
      auto task = refuse(shared_from_this(), *id, name);
      asio::co_spawn(executor_, std::move(task),
                     [](std::exception_ptr e) { platform::runtime::log_task_failure("refuse hidden request", e); });
      return;
    }
    app_.emit("rpc-request", platform::webview::JsonText{message});
    return;
  }

  if (method && method->is_string()) {
    const auto& name = method->get_ref<const std::string&>();
    if (starts_hidden_thread(name, params_or_null)) {
      hide_thread(params_or_null["thread"]["id"].get<std::string>());
    }
    const bool hidden = is_hidden(params_or_null);
    // The page's copy is written before the parameters move to the bus, which
    // saves copying them; the bus still sees every notification before the
    // page does, hidden threads included.
    std::string payload;
    if (!hidden) payload = notification_payload(json::dump(*method), json::dump(params_or_null));
    bus.send(Notification{name, params ? std::move(*params) : Json{}});
    if (hidden) return;
    app_.emit("rpc-notification", platform::webview::JsonText::raw(std::move(payload)));
    return;
  }

  // An answer. Only a non-negative integer id counts; nlohmann reads those as unsigned.
  if (!id || !id->is_number_unsigned()) return;
  const std::uint64_t answered = id->get<std::uint64_t>();
  if (auto error = message.find("error"); error != message.end()) {
    if (auto text = error->is_object() ? error->find("message") : error->end();
        error->is_object() && text != error->end() && text->is_string()) {
      complete(answered, tl::unexpected(text->get<std::string>()));
    } else {
      complete(answered, tl::unexpected(json::dump(*error)));
    }
    return;
  }
  auto result = message.find("result");
  complete(answered, result == message.end() ? Json{} : std::move(*result));
}

void AppServer::complete(std::uint64_t id, Reply reply) {
  std::optional<Slot> slot;
  {
    std::lock_guard lock{pending_lock_};
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    slot.emplace(std::move(found->second));
    pending_.erase(found);
  }
  slot->send(std::move(reply));  // discarded when the caller stopped waiting
}

bool AppServer::starts_hidden_thread(const std::string& method, const Json& params) const {
  if (method != "thread/started" || !params.is_object()) return false;
  auto thread = params.find("thread");
  if (thread == params.end() || !thread->is_object()) return false;
  auto ephemeral = thread->find("ephemeral");
  if (ephemeral == thread->end() || !ephemeral->is_boolean() || !ephemeral->get<bool>()) return false;
  auto parent = thread->find("parentThreadId");
  if (parent != thread->end() && !parent->is_null()) return false;
  auto id = thread->find("id");
  return id != thread->end() && id->is_string();
}

void AppServer::hide_thread(std::string thread_id) {
  std::lock_guard lock{hidden_lock_};
  hidden_.insert(std::move(thread_id));
  any_hidden_.store(true, std::memory_order_release);
}

bool AppServer::is_hidden(const Json& params) const {
  const std::string* id = thread_id_of(params);
  return id && is_hidden_id(*id);
}

bool AppServer::is_hidden_id(std::string_view thread_id) const {
  // Most sessions hide no thread: every notification is asked about, and
  // need not take the lock for that.
  if (!any_hidden_.load(std::memory_order_acquire)) return false;
  std::lock_guard lock{hidden_lock_};
  return hidden_.find(thread_id) != hidden_.end();
}

void AppServer::fail_pending(std::string_view reason) {
  std::map<std::uint64_t, Slot> failed;
  {
    std::lock_guard lock{pending_lock_};
    failed.swap(pending_);
  }
  for (auto& [id, slot] : failed) slot.send(tl::unexpected(std::string{reason}));
}

std::size_t AppServer::pending_count() const {
  std::lock_guard lock{pending_lock_};
  return pending_.size();
}

void AppServer::set_status(ServerStatus status) {
  {
    std::lock_guard lock{status_lock_};
    current_status_ = status;
  }
  app_.emit("server-status", platform::webview::JsonText{status.to_json()});
}

ServerStatus AppServer::status() const {
  std::lock_guard lock{status_lock_};
  return current_status_;
}

std::optional<std::string> AppServer::home() const {
  std::lock_guard lock{status_lock_};
  const auto* ready = std::get_if<ServerStatus::Ready>(&current_status_.value);
  if (!ready || ready->home.empty() || ready->home.front() != '/') return std::nullopt;
  return ready->home;
}

platform::runtime::Broadcast<Notification>::Receiver AppServer::subscribe() { return notifications_.subscribe(); }

std::optional<platform::runtime::ChildProcess::Killer> AppServer::mark_stopping() {
  std::lock_guard lock{current_lock_};
  std::uint64_t seen = stopping_up_to_.load();
  while (seen < current_generation_ && !stopping_up_to_.compare_exchange_weak(seen, current_generation_)) {
  }
  return current_killer_;
}

asio::awaitable<void> AppServer::stop() {
  auto killer = mark_stopping();
  std::optional<AsyncMutex::Guard> guard = connection_lock_.try_lock();
  if (!guard) {
    // A writer holds the connection, possibly stuck on a harness that stopped
    // reading: killing the child makes that write fail and free the lock.
    if (killer) (void)killer->signal(SIGKILL);
    guard.emplace(co_await connection_lock_.lock());
  }
  std::optional<Connection> old = std::move(connection_);
  connection_.reset();
  if (old) {
    (void)old->child.signal(SIGKILL);
    try {
      co_await old->child.wait();
    } catch (const std::exception&) {
      // Already reaped or cancelled: either way the child is gone from here on.
    }
    std::lock_guard lock{current_lock_};
    if (current_generation_ == old->generation) current_killer_.reset();
  }
  old.reset();  // closes its standard input while writers still wait
  guard.reset();
  fail_pending("app-server stopped");
}

void AppServer::kill_now() {
  auto killer = mark_stopping();
  if (auto guard = connection_lock_.try_lock()) {
    std::optional<Connection> old = std::move(connection_);
    connection_.reset();
    guard->unlock();
    if (old) (void)old->child.signal(SIGKILL);
  } else if (killer) {
    // Whatever holds the connection, the child must not outlive the application.
    (void)killer->signal(SIGKILL);
  }
  fail_pending("app-server stopped");
}

asio::awaitable<std::uint64_t> AppServer::connect(asio::posix::stream_descriptor stdin,
                                                  platform::runtime::ChildProcess child) {
  auto killer = child.killer();
  const std::uint64_t generation = generation_.fetch_add(1) + 1;
  auto guard = co_await connection_lock_.lock();
  std::optional<Connection> replaced = std::move(connection_);
  connection_.emplace(Connection{std::move(stdin), std::move(child), generation});
  {
    std::lock_guard lock{current_lock_};
    current_killer_ = killer;
    current_generation_ = generation;
  }
  guard.unlock();
  replaced.reset();  // its standard input closes; its child is not signalled
  co_return generation;
}

asio::awaitable<void> AppServer::on_disconnect(std::uint64_t generation) {
  auto guard = co_await connection_lock_.lock();
  if (!connection_ || connection_->generation != generation) co_return;
  // A child being stopped ends its output because we killed it: the stop
  // reports that, not an unexpected exit.
  if (generation <= stopping_up_to_.load()) co_return;
  std::optional<Connection> gone = std::move(connection_);
  connection_.reset();
  guard.unlock();
  gone.reset();

  std::string message = "The Brivane harness exited unexpectedly.";
  for (const auto& line : stderr_tail()) message += '\n' + line;
  // The status goes first: a start waiting in its handshake wakes on the failed
  // request and sets its own text, which must be the one the page sees last.
  set_status(ServerStatus::stopped(std::move(message)));
  fail_pending("app-server exited");
}

void AppServer::append_stderr_line(std::string line) {
  std::lock_guard lock{tail_lock_};
  stderr_tail_.push_back(std::move(line));
  if (stderr_tail_.size() > stderr_tail_lines) {
    stderr_tail_.erase(stderr_tail_.begin(), stderr_tail_.end() - static_cast<std::ptrdiff_t>(stderr_tail_lines));
  }
}

void AppServer::clear_stderr_tail() {
  std::lock_guard lock{tail_lock_};
  stderr_tail_.clear();
}

std::vector<std::string> AppServer::stderr_tail() const {
  std::lock_guard lock{tail_lock_};
  return stderr_tail_;
}

}  // namespace harness

#include "harness/login.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <csignal>

#include "app/brivane_binary.hpp"
#include "harness/account.hpp"
#include "harness/boot.hpp"
#include "harness/words.hpp"
#include "platform/runtime/child_process.hpp"
#include "platform/runtime/line_reader.hpp"
#include "platform/runtime/runtime.hpp"

namespace harness {

namespace runtime = platform::runtime;

namespace {

// Read to the end, lossily, so a chatty child never blocks on a full pipe.
asio::awaitable<void> forward_login_urls(platform::webview::AppHandle app, runtime::LineReader reader) {
  while (true) {
    auto line = co_await reader.next();
    if (!line || !*line) co_return;
    if (auto url = login_url_in(**line)) app.emit("login-url", platform::webview::JsonText{Json(*url)});
  }
}

asio::awaitable<std::string> read_all(asio::posix::stream_descriptor& pipe) {
  std::string out;
  char buffer[8192];
  while (true) {
    auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
    out.append(buffer, n);
    if (error) co_return out;
  }
}

}  // namespace

std::pair<std::uint64_t, LoginControl::Cancel::Receiver> LoginControl::begin(const asio::any_io_executor& executor) {
  auto [sender, receiver] = Cancel::make(executor);
  std::optional<std::pair<std::uint64_t, Cancel::Sender>> replaced;
  std::uint64_t ticket;
  {
    std::lock_guard lock{lock_};
    ticket = ++next_ticket_;
    replaced = std::move(slot_);
    slot_.emplace(ticket, std::move(sender));
  }
  return {ticket, std::move(receiver)};  // `replaced` drops here: that sign-in ends as cancelled
}

void LoginControl::finish(std::uint64_t ticket) {
  std::optional<std::pair<std::uint64_t, Cancel::Sender>> mine;
  std::lock_guard lock{lock_};
  if (slot_ && slot_->first == ticket) mine = std::move(slot_), slot_.reset();
}

void LoginControl::cancel() {
  std::optional<std::pair<std::uint64_t, Cancel::Sender>> taken;
  {
    std::lock_guard lock{lock_};
    taken = std::move(slot_);
    slot_.reset();
  }
  if (taken) taken->second.send(true);
}

std::optional<std::string> login_url_in(std::string_view line) {
  for (auto word : words::split(line)) {
    if (word.size() >= 4 && word.starts_with("http") && !account::is_loopback_http(word)) return std::string{word};
  }
  return std::nullopt;
}

asio::awaitable<tl::expected<void, std::string>> login(platform::webview::AppHandle app,
                                                       std::shared_ptr<AppServer> server,
                                                       std::shared_ptr<LoginControl> control,
                                                       std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  auto path = app::brivane_binary(app);
  if (!path) co_return tl::unexpected(std::move(path.error()));
  auto executor = co_await asio::this_coro::executor;
  auto begun = control->begin(executor);
  const std::uint64_t ticket = begun.first;
  auto& cancelled = begun.second;

  auto body = [&]() -> asio::awaitable<tl::expected<void, std::string>> {
    runtime::SpawnOptions options;
    options.program = *path;
    options.args = {"login"};
    options.in = runtime::Stdio::null;
    options.out = options.err = runtime::Stdio::pipe;
    options.kill_on_drop = true;
    auto child = runtime::ChildProcess::spawn(executor, std::move(options));
    if (!child) co_return tl::unexpected("could not run brivane login: " + child.error());
    auto err = child->take_stderr();
    if (!err) co_return tl::unexpected(std::string{"brivane login has no stderr"});
    auto out = child->take_stdout();
    if (!out) co_return tl::unexpected(std::string{"brivane login has no stdout"});
    auto forward = [&](asio::posix::stream_descriptor pipe) {
      asio::co_spawn(executor, forward_login_urls(app, runtime::LineReader{std::move(pipe), runtime::Utf8::lossy}),
                     [](std::exception_ptr e) { runtime::log_task_failure("sign-in output", e); });
    };
    forward(std::move(*err));
    forward(std::move(*out));

    asio::steady_timer timer{executor, limit};
    std::variant<runtime::ExitStatus, std::optional<bool>, std::monostate> first;
    try {
      first = co_await (child->wait() || cancelled.recv() || timer.async_wait(asio::use_awaitable));
    } catch (const std::system_error& e) {
      co_return tl::unexpected(std::string{e.code().message()});
    }
    if (auto* status = std::get_if<runtime::ExitStatus>(&first)) {
      if (status->success()) co_return tl::expected<void, std::string>{};
      co_return tl::unexpected(std::string{"Sign-in did not finish."});
    }
    (void)child->signal(SIGKILL);
    try {
      co_await child->wait();
    } catch (const std::system_error&) {
      // Gone either way.
    }
    if (first.index() == 1) co_return tl::unexpected(std::string{"Sign-in cancelled."});
    co_return tl::unexpected(std::string{"Sign-in timed out."});
  };
  auto outcome = co_await body();
  control->finish(ticket);
  if (!outcome) co_return outcome;
  co_await boot(app, server);
  co_return outcome;
}

asio::awaitable<tl::expected<void, std::string>> logout(platform::webview::AppHandle app,
                                                        std::shared_ptr<AppServer> server) {
  using namespace asio::experimental::awaitable_operators;
  auto path = app::brivane_binary(app);
  if (!path) co_return tl::unexpected(std::move(path.error()));
  runtime::SpawnOptions options;
  options.program = *path;
  options.args = {"logout"};
  options.in = runtime::Stdio::null;
  options.out = options.err = runtime::Stdio::pipe;
  options.kill_on_drop = true;
  auto child = runtime::ChildProcess::spawn(co_await asio::this_coro::executor, std::move(options));
  if (!child) co_return tl::unexpected("could not run brivane logout: " + child.error());
  auto out = child->take_stdout();
  auto err = child->take_stderr();
  std::string errors;
  runtime::ExitStatus status;
  try {
    auto outputs = co_await (read_all(*out) && read_all(*err));
    errors = std::get<1>(outputs);
    status = co_await child->wait();
  } catch (const std::system_error& e) {
    co_return tl::unexpected("could not run brivane logout: " + e.code().message());
  }
  if (!status.success()) {
    co_return tl::unexpected(std::string{platform::text::trim(platform::text::lossy_utf8(errors))});
  }
  co_await boot(app, server);
  co_return tl::expected<void, std::string>{};
}

}  // namespace harness

#include "harness/boot.hpp"

#include <csignal>
#include <cstdlib>

#include "app/brivane_binary.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/runtime/timeout.hpp"

namespace harness {

namespace runtime = platform::runtime;

namespace {

void start_task(const asio::any_io_executor& executor, std::string name, asio::awaitable<void> task) {
  asio::co_spawn(executor, std::move(task),
                 [name = std::move(name)](std::exception_ptr e) { runtime::log_task_failure(name, e); });
}

Json initialize_params(const platform::webview::AppHandle& app) {
  Json capabilities = Json::object();
  capabilities["experimentalApi"] = true;
  Json client = Json::object();
  client["name"] = "brivane_desktop";
  client["title"] = "Brivane Desktop";
  client["version"] = app.version();
  Json params = Json::object();
  params["capabilities"] = std::move(capabilities);
  params["clientInfo"] = std::move(client);
  return params;
}

std::string text_member(const Json& result, const char* key) {
  if (!result.is_object()) return {};
  auto found = result.find(key);
  return found != result.end() && found->is_string() ? found->get<std::string>() : std::string{};
}

}  // namespace

asio::awaitable<void> stdout_reader(std::shared_ptr<AppServer> server, std::uint64_t generation,
                                    runtime::LineReader reader, runtime::ChildProcess::Killer killer,
                                    StderrDone::Receiver stderr_done) {
  bool garbled = false;
  asio::steady_timer wait{co_await asio::this_coro::executor};
  AppServer::Burst burst{*server};
  while (!garbled) {
    // Each burst is flushed before this wait, so the page gets what came
    // before the harness is held back.
    while (server->app().event_backlog() > page_backlog_limit) {
      wait.expires_after(page_backlog_poll);
      co_await wait.async_wait(asio::use_awaitable);
    }
    // Lines are read in place, from the reader's buffer, not copied out.
    auto line = co_await reader.next_view();
    if (!line) {
      garbled = true;
      break;
    }
    if (!*line) break;
    // The lines that came with it are handled without a suspension each, as
    // one burst: the bus takes them in one go and its listeners wake once,
    // before the next wait.
    server->handle_line(**line, burst);
    while (auto buffered = reader.next_buffered_view()) {
      if (!*buffered) {
        garbled = true;
        break;
      }
      server->handle_line(**buffered, burst);
    }
    burst.flush();
  }
  // A harness that dies usually says why on standard error just before: let
  // that reader finish (briefly: a grandchild may hold the pipe) so the exit
  // message carries those lines.
  co_await runtime::with_timeout(stderr_done.recv(), stderr_settle);
  co_await server->on_disconnect(generation);
  if (garbled) (void)killer.signal(SIGKILL);
}

asio::awaitable<void> stderr_reader(std::shared_ptr<AppServer> server, runtime::LineReader reader,
                                    StderrDone::Sender done) {
  while (true) {
    auto line = co_await reader.next();
    if (!line || !*line) break;
    server->append_stderr_line(std::move(**line));
  }
  done.send(true);
}

asio::awaitable<tl::expected<void, std::string>> spawn_and_initialize(std::shared_ptr<AppServer> server,
                                                                      std::string path, BootHooks hooks,
                                                                      std::chrono::milliseconds limit) {
  runtime::SpawnOptions options;
  options.program = path;
  options.args = {"app-server"};
  options.env.emplace_back("BRIVANE_DESKTOP_SESSION", "1");
  if (hooks.workspace_env) {
    for (auto& [name, value] : hooks.workspace_env()) options.env.emplace_back(name, value);
  }
  // An existing value, even an empty one, is the user's choice and passes unchanged.
  if (!std::getenv("BRIVANE_PLUGIN_PREREQS")) options.env.emplace_back("BRIVANE_PLUGIN_PREREQS", "check");
  options.in = options.out = options.err = runtime::Stdio::pipe;
  options.kill_on_drop = false;

  auto child = runtime::ChildProcess::spawn(server->executor(), std::move(options));
  if (!child) co_return tl::unexpected("could not start " + path + ": " + child.error());
  auto in = child->take_stdin();
  if (!in) co_return tl::unexpected(std::string{"child has no stdin"});
  auto out = child->take_stdout();
  if (!out) co_return tl::unexpected(std::string{"child has no stdout"});
  auto err = child->take_stderr();
  if (!err) co_return tl::unexpected(std::string{"child has no stderr"});
  auto killer = child->killer();

  const std::uint64_t generation = co_await server->connect(std::move(*in), std::move(*child));
  // Both readers run before anything is written, so no answer or diagnostic is missed.
  auto [stderr_sender, stderr_done] = StderrDone::make(server->executor());
  start_task(server->executor(), "harness stdout reader",
             stdout_reader(server, generation, runtime::LineReader{std::move(*out), runtime::Utf8::strict}, killer,
                           std::move(stderr_done)));
  start_task(server->executor(), "harness stderr reader",
             stderr_reader(server, runtime::LineReader{std::move(*err), runtime::Utf8::lossy},
                           std::move(stderr_sender)));

  auto answer = co_await runtime::with_timeout(server->request("initialize", initialize_params(server->app())), limit);
  if (!answer) co_return tl::unexpected(std::string{"app-server did not answer initialize"});
  if (!*answer) co_return tl::unexpected(std::move(answer->error()));

  Json initialized = Json::object();
  initialized["method"] = "initialized";
  if (auto written = co_await server->write(initialized); !written) co_return tl::unexpected(written.error());

  const Json& result = **answer;
  server->set_status(ServerStatus::ready(path, text_member(result, "quarnHome"), text_member(result, "userAgent")));
  co_return tl::expected<void, std::string>{};
}

asio::awaitable<void> boot(platform::webview::AppHandle app, std::shared_ptr<AppServer> server,
                           std::chrono::milliseconds limit) {
  auto one_at_a_time = co_await server->boot_lock().lock();
  BootHooks hooks;
  if (auto stored = app.state<BootHooks>()) hooks = *stored;

  auto path = app::brivane_binary(app);
  if (!path) {
    // A harness that is already connected keeps running.
    server->set_status(ServerStatus::missing_binary());
    co_return;
  }
  // Only now that a replacement exists do the scheduler's runs count as lost.
  if (hooks.on_server_lost) hooks.on_server_lost();

  co_await server->stop();
  server->set_status(ServerStatus::starting());
  server->clear_stderr_tail();
  auto started = co_await spawn_and_initialize(server, *path, hooks, limit);
  if (started) {
    if (hooks.reconcile) hooks.reconcile();
    co_return;
  }
  co_await server->stop();  // kills a child that was spawned but failed the handshake
  server->set_status(ServerStatus::stopped(std::move(started.error())));
}

}  // namespace harness

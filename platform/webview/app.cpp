// Building, running and ending the application.
#include "platform/webview/app.hpp"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <random>

#include <fmt/format.h>

#include "platform/webview/detail/app_impl.hpp"
#include "platform/webview/detail/gui.hpp"
#include "platform/webview/detail/native.hpp"

namespace platform::webview {

using detail::on_gui_thread;
using detail::post_to_gui;

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

App::~App() {
  assert(on_gui_thread());
  impl_->core->app = nullptr;
  impl_->core->running = false;
}

App::Impl::~Impl() {
  // Views first: their replies and signal handlers refer to the windows.
  views.clear();
  for (auto& [label, window] : windows) {
    if (window->window) {
      g_signal_handlers_disconnect_by_data(window->window, window.get());
      gtk_widget_destroy(window->window);
    }
  }
  windows.clear();
  if (loop) g_main_loop_unref(loop);
}

detail::Window* App::Impl::window(std::string_view label) {
  auto found = windows.find(label);
  return found == windows.end() ? nullptr : found->second.get();
}

detail::View* App::Impl::view(std::string_view label) {
  auto found = views.find(label);
  return found == views.end() ? nullptr : found->second.get();
}

detail::View* App::Impl::view_by_id(std::uint64_t id) {
  for (auto& [label, view] : views) {
    if (view->id == id) return view.get();
  }
  return nullptr;
}

detail::View* App::Impl::view_of(WebKitWebView* web_view) {
  for (auto& [label, view] : views) {
    if (view->web_view.get() == web_view) return view.get();
  }
  return nullptr;
}

AppHandle App::handle() const { return AppHandle{impl_->core}; }

const Context& App::context() const { return impl_->context; }

void App::exit(int code) {
  assert(on_gui_thread());
  auto& d = *impl_;
  if (d.exiting) return;
  d.exiting = true;
  d.exit_code = code;
  if (d.run_event) d.run_event(*this, RunEvent{RunEventKind::exit_requested, code});
  if (d.loop) g_main_loop_quit(d.loop);
}

void App::request_restart() { impl_->restart = true; }

namespace {

// Starts this executable again with the arguments it was given.
void start_again(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  std::string self = "/proc/self/exe";
  args.push_back(self.data());
  for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<gchar*>(argv[i].c_str()));
  args.push_back(nullptr);
  detail::GErrorPtr error;
  if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, error.out())) {
    std::fprintf(stderr, "restart failed: %s\n", error.message().c_str());
  }
}

}  // namespace

int App::run() {
  assert(on_gui_thread());
  auto& d = *impl_;
  d.loop = g_main_loop_new(nullptr, FALSE);
  // The setup hook runs on the first turn of the loop, after the windows
  // exist; calls that arrive before it ends wait in `early_calls`.
  post_to_gui([this] {
    auto& d = *impl_;
    if (d.setup) {
      auto done = d.setup(*this);
      if (!done) {
        d.setup_error = done.error();
        d.exiting = true;
        d.exit_code = 1;
        g_main_loop_quit(d.loop);
        return;
      }
    }
    d.ready = true;
    if (d.run_event) d.run_event(*this, RunEvent{RunEventKind::ready, 0});
    d.run_early_calls();
  });
  g_main_loop_run(d.loop);

  if (!d.setup_error.empty()) {
    std::fprintf(stderr, "Failed to setup app: %s\n", d.setup_error.c_str());
    return d.exit_code;
  }
  if (d.run_event) d.run_event(*this, RunEvent{RunEventKind::exit, d.exit_code});
  d.core->running = false;
  if (d.restart) start_again(d.argv);
  return d.exit_code;
}

AppBuilder& AppBuilder::setup(SetupHook hook) { setup_ = std::move(hook); return *this; }
AppBuilder& AppBuilder::on_command(CommandHandler handler) { command_ = std::move(handler); return *this; }
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) { window_event_ = std::move(handler); return *this; }
AppBuilder& AppBuilder::on_run_event(RunEventHandler handler) { run_event_ = std::move(handler); return *this; }
AppBuilder& AppBuilder::args(std::vector<std::string> argv) { argv_ = std::move(argv); return *this; }

namespace {

std::string random_token() {
  std::random_device source;
  std::string token;
  for (int i = 0; i < 4; ++i) token += fmt::format("{:08x}", source());
  return token;
}

bool automation_requested(const std::vector<std::string>& argv) {
  const char* env = std::getenv("BRIVANE_AUTOMATION");
  if (!env || std::string_view{env} != "1") return false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--automation") return true;
  }
  return false;
}

}  // namespace

tl::expected<std::unique_ptr<App>, std::string> AppBuilder::build(Context context) {
  detail::mark_gui_thread();
  if (!gtk_init_check(nullptr, nullptr)) return tl::unexpected(std::string{"cannot open the display"});

  auto impl = std::make_unique<App::Impl>();
  impl->context = std::move(context);
  impl->setup = std::move(setup_);
  impl->command = std::move(command_);
  impl->window_event = std::move(window_event_);
  impl->run_event = std::move(run_event_);
  impl->argv = std::move(argv_);
  impl->automation = automation_requested(impl->argv);
  impl->bridge_token = random_token();
  if (!impl->context.product.name.empty()) g_set_application_name(impl->context.product.name.c_str());

  auto core = std::make_shared<detail::AppCore>();
  core->version = impl->context.product.version;
  core->config_dir = config_dir_for(impl->context.product.identifier);
  core->resource_dir = running_resource_dir(impl->context.product.package_name);
  std::weak_ptr<detail::AppCore> weak = core;
  core->sink = [weak, backlog = core->event_backlog](std::string_view label, std::string_view event,
                                                     const JsonText& payload) {
    const auto bytes = static_cast<std::int64_t>(payload.str().size());
    *backlog += bytes;
    post_to_gui([weak, backlog, bytes, label = std::string{label}, event = std::string{event},
                 payload = payload.str()]() mutable {
      auto core = weak.lock();
      if (core && core->app) core->app->impl().queue_event(label, event, std::move(payload));
      *backlog -= bytes;  // now counted by the outboxes that took it, if any
    });
  };
  core->exit = [weak](int code) {
    post_to_gui([weak, code] {
      auto core = weak.lock();
      if (core && core->app) core->app->exit(code);
    });
  };
  core->request_restart = [weak] {
    post_to_gui([weak] {
      auto core = weak.lock();
      if (core && core->app) core->app->request_restart();
    });
  };
  core->request_attention = [weak](std::string_view label) {
    post_to_gui([weak, label = std::string{label}] {
      auto core = weak.lock();
      if (core && core->app) (void)core->app->request_attention(label);
    });
  };
  impl->core = core;

  auto app = std::make_unique<App>(std::move(impl));
  auto& d = app->impl();
  d.self = app.get();
  core->app = app.get();
  core->running = true;

  d.init_web_context();
  for (const auto& decl : d.context.windows) {
    auto made = d.create_window(decl);
    if (!made) return tl::unexpected(made.error());
  }
  return app;
}

App* running_app(const AppHandle& handle) {
  assert(on_gui_thread());
  const auto& core = handle.core();
  if (!core || !core->running) return nullptr;
  return core->app;
}

tl::expected<void, std::string> post_to_app(const AppHandle& handle, std::function<void(App&)> work) {
  const auto& core = handle.core();
  if (!core || !core->running) return tl::unexpected(std::string{"the application is not running"});
  post_to_gui([core, work = std::move(work)] {
    if (core->app) work(*core->app);
  });
  return {};
}

}  // namespace platform::webview

#include "app/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unistd.h>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/mode.hpp"
#include "app/setup.hpp"
#include "frontend/native/context.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/webview/app.hpp"

namespace app {

namespace wv = platform::webview;

void choose_display_backend() {
  auto env = [](const char* name) -> std::optional<std::string_view> {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string_view>{value} : std::nullopt;
  };
  if (auto backend = display_backend(env("BRIVANE_X11"), env("DISPLAY"))) ::setenv("GDK_BACKEND", backend->c_str(), 1);
}

// Skia's GPU painting gives the web process a GL context, textures and glyph
// atlases per painting thread: with the app's pages shown, about 73 MiB more
// private memory than painting on the CPU (measured under Xvfb with Mesa's
// software GL, 5 s after start), for the same pixels and no slower start. The
// pages are a plain interface, not a document browser, so the CPU path suits
// them. The web processes inherit this at spawn, browser tabs included.
//
// The DMA-BUF renderer hands every frame to the UI process through buffers
// shared as for a GPU, which with software GL under X only adds a copy path
// and its memory; the older shared-memory path shows the same pages. Asking
// each view for no hardware acceleration instead is not an option: WebKit 2.50
// crashes with that policy while the DMA-BUF renderer is on.
void choose_page_rendering() {
  ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

// The context is large constant data; it is built on a thread with a generous
// stack, as the main thread's may be small under some launchers.
wv::Context build_context() {
  struct Slot {
    std::optional<wv::Context> context;
    std::string error;
  } slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, context_stack_size);
  pthread_t thread;
  auto body = [](void* raw) noexcept -> void* {
    auto& slot = *static_cast<Slot*>(raw);
    pthread_setname_np(pthread_self(), "app-context");
    try {
      slot.context = frontend::native::application_context();
    } catch (const std::exception& e) {
      slot.error = e.what();
    }
    return nullptr;
  };
  int error = pthread_create(&thread, &attributes, body, &slot);
  pthread_attr_destroy(&attributes);
  if (error != 0) fail(std::string{"unable to create thread with 8MiB stack: "} + std::strerror(error));
  pthread_join(thread, nullptr);
  if (!slot.context) fail("failed to create the generated application context: " + slot.error);
  return std::move(*slot.context);
}

}  // namespace

void run(std::vector<std::string> argv) {
  auto context = build_context();
  auto runtime = std::make_shared<platform::runtime::Runtime>();
  Dispatcher dispatcher{command_table(), *runtime};
  std::optional<wv::AppHandle> handle;

  wv::AppBuilder builder;
  builder.args(argv)
      .setup([&](wv::App& app) -> tl::expected<void, std::string> {
        handle = app.handle();
        auto done = setup(*handle, runtime);
        if (!done) {
          std::fprintf(stderr, "Failed to setup app: %s\n", done.error().c_str());
          std::fflush(stderr);
          std::_Exit(1);
        }
        return done;
      })
      .on_command([&](wv::Invocation call) {
        return dispatcher.dispatch(*handle, std::move(call.label), call.name, std::move(call.args),
                                   [responder = std::move(call.responder)](CommandResult result) mutable {
                                     if (result) responder.resolve(*result);
                                     else responder.reject(std::move(result.error()));
                                   });
      })
      .on_window_event([](wv::App& app, const wv::WindowEvent& event) {
        if (event.kind == wv::WindowEventKind::close_requested && event.label == "main") app.exit(0);
      })
      .on_run_event([](wv::App& app, const wv::RunEvent& event) {
        if (event.kind == wv::RunEventKind::exit) tidy_up_at_exit(app.handle());
      });

  auto app = builder.build(std::move(context));
  if (!app) fail("error while building the Brivane app: " + app.error());
  int code = (*app)->run();
  // Tasks may still wait on a harness or a child; nothing of theirs must outlive
  // the exit path, and joining them could hang, so the process ends here.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace app

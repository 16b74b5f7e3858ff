// A task's one road to the running application's windows and views: `on_app`
// runs `work(App&)` on the GUI thread and resumes the task on its own
// executor with the result, without blocking any thread while it waits. When
// the application is not running (or has exited), the result is its error.
#pragma once

#include <asio.hpp>
#include <string>
#include <tl/expected.hpp>
#include <type_traits>

#include "platform/runtime/detail/hop.hpp"
#include "platform/webview/app.hpp"

namespace platform::webview {

// `work` must not own anything (capture `this`, references and plain values
// only): GCC 12 may destroy a coroutine's by-value closure argument twice.
// The awaiting task is suspended until `work` has run, so what it refers to
// in the task's frame stays alive.
template <class F>
auto on_app(AppHandle handle, F work) -> asio::awaitable<tl::expected<std::invoke_result_t<F, App&>, std::string>> {
  static_assert(std::is_trivially_destructible_v<F>, "capture references, not owners");
  using R = std::invoke_result_t<F, App&>;
  using Out = tl::expected<R, std::string>;
  struct Slot {
    App* app = nullptr;
    std::string failure;
  };
  Slot slot;
  auto run = [&slot, work]() mutable -> Out {
    if (!slot.app) return tl::unexpected(slot.failure);
    if constexpr (std::is_void_v<R>) {
      work(*slot.app);
      return {};
    } else {
      return work(*slot.app);
    }
  };
  auto post = [&handle, &slot](auto job) {
    auto posted = post_to_app(handle, [job, &slot](App& app) mutable {
      slot.app = &app;
      job();
    });
    if (!posted) {
      slot.failure = posted.error();
      job();
    }
  };
  co_return co_await runtime::detail::run_elsewhere(run, post);
}

}  // namespace platform::webview

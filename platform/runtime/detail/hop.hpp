// Runs a function somewhere else (the blocking pool, the GUI thread) and
// resumes the awaiting coroutine on its own executor with the result or the
// exception. `post` receives a copyable nullary function and must run it once.
#pragma once

#include <asio.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace platform::runtime::detail {

template <class R>
using ResultSlot = std::conditional_t<std::is_void_v<R>, std::monostate, R>;

template <class F, class Post>
auto run_elsewhere(F work, Post post) -> asio::awaitable<std::invoke_result_t<F>> {
  using R = std::invoke_result_t<F>;
  using Out = std::optional<ResultSlot<R>>;
  auto out = co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr, Out)>(
      [&work, &post](auto handler) {
        using Handler = decltype(handler);
        struct State {
          Handler handler;
          F work;
          asio::any_io_executor home;
        };
        auto home = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        // Shared so the queued function stays copyable (std::function) while the
        // handler itself is move-only.
        auto state = std::make_shared<State>(State{std::move(handler), std::move(work), std::move(home)});
        post([state]() mutable {
          std::exception_ptr error;
          Out result;
          try {
            if constexpr (std::is_void_v<R>) {
              state->work();
              result.emplace();
            } else {
              result.emplace(state->work());
            }
          } catch (...) {
            error = std::current_exception();
          }
          auto home = std::move(state->home);
          asio::post(home, [handler = std::move(state->handler), error, result = std::move(result)]() mutable {
            std::move(handler)(error, std::move(result));
          });
        });
      },
      asio::use_awaitable);
  if constexpr (!std::is_void_v<R>) co_return std::move(*out);
}

}  // namespace platform::runtime::detail

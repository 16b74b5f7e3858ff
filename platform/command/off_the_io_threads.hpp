// Blocking work of a command body goes to the runtime's blocking pool. Without
// a runtime in the state store (a detached handle, in tests) it runs in the
// task itself, which is still correct, just unkind to the io threads.
#pragma once

#include <type_traits>
#include <utility>

#include "platform/command/command.hpp"
#include "platform/runtime/runtime.hpp"

namespace app {

// g++ 12 destroys a capturing lambda written inside a co_await expression
// twice, so callers name their work before awaiting it.
template <class F>
asio::awaitable<std::invoke_result_t<F>> off_the_io_threads(const Context& context, F work) {
  if (auto runtime = context.app.core() ? context.app.state<platform::runtime::Runtime>() : nullptr)
    co_return co_await runtime->blocking(std::move(work));
  co_return work();
}

}  // namespace app

#pragma once

#include "platform/runtime/detail/hop.hpp"

namespace platform::runtime {

template <class F>
auto on_gui(F work) -> asio::awaitable<std::invoke_result_t<F>> {
  return detail::run_elsewhere(std::move(work), [](auto job) { post_to_gui(std::move(job)); });
}

}  // namespace platform::runtime

#pragma once

#include "platform/runtime/detail/hop.hpp"

namespace platform::runtime {

template <class F>
auto Runtime::blocking(F work) -> asio::awaitable<std::invoke_result_t<F>> {
  return detail::run_elsewhere(std::move(work), [this](auto job) { asio::post(blocking_, std::move(job)); });
}

}  // namespace platform::runtime

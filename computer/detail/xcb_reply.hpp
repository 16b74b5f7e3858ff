// Replies of xcb requests as owned values or display texts, for the X11
// functions and the input injector.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include <tl/expected.hpp>
#include <xcb/xcb.h>

#include "computer/x11_support.hpp"

namespace computer_x11::detail {

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <class T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Waits for the reply of `cookie` with xcb's `*_reply` function `get`.
template <class Cookie, class Get>
auto reply(xcb_connection_t* connection, Cookie cookie, Get get)
    -> tl::expected<Owned<std::remove_pointer_t<decltype(get(connection, cookie, nullptr))>>, std::string> {
  xcb_generic_error_t* error = nullptr;
  auto* value = get(connection, cookie, &error);
  if (error != nullptr) {
    Owned<xcb_generic_error_t> owned_error(error);
    std::free(value);
    return tl::unexpected(fail(*owned_error));
  }
  if (value == nullptr) return tl::unexpected(fail(connection));
  return Owned<std::remove_pointer_t<decltype(value)>>(value);
}

}  // namespace computer_x11::detail

// One row of the command table and the argument decoding every command shares.
// A command is either sync (runs to its end on the GUI thread inside the
// dispatcher) or async (its body is a task of the runtime; the answer is carried
// back). Arguments are taken inside the body, one after the other, so the first
// failing argument in table order is the one reported.
// The areas' command rows include this; app/ assembles their rows into the
// table and dispatches. The names keep the `app` namespace they had there.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/webview/app_handle.hpp"

namespace app {

using platform::json::Json;
using platform::webview::AppHandle;
using platform::webview::JsonText;

// A command's answer: a JSON value, or the error text shown to the page unchanged.
using CommandResult = tl::expected<JsonText, std::string>;

// Types that are not plain JSON scalars decode through a `from_json` found by
// argument-dependent lookup: `tl::expected<T, std::string> from_json(const Json&, Decode<T>)`.
// The error text is the decoder's reason (for example "invalid type: string \"x\", expected u16").
template <class T>
struct Decode {};

namespace detail {
std::string describe(const Json& value);  // "string \"x\"", "integer `70000`", "null", ...
tl::expected<std::int64_t, std::string> integer(const Json& value, std::int64_t min, std::uint64_t max, std::string_view expected);
}  // namespace detail

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};
template <class T> struct is_vector : std::false_type {};
template <class T> struct is_vector<std::vector<T>> : std::true_type {};

// Decodes one value to T; the error is the reason alone, without the "invalid args" prefix.
template <class T>
tl::expected<T, std::string> decode(const Json& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (is_optional<T>::value) {
    if (value.is_null()) return T{};
    auto inner = decode<typename T::value_type>(value);
    if (!inner) return tl::unexpected(inner.error());
    return T{std::move(*inner)};
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return tl::unexpected("invalid type: " + detail::describe(value) + ", expected a string");
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return tl::unexpected("invalid type: " + detail::describe(value) + ", expected a boolean");
    return value.get<bool>();
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return detail::integer(value, 0, 65535, "u16").map([](auto v) { return static_cast<T>(v); });
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return detail::integer(value, 0, 4294967295u, "u32").map([](auto v) { return static_cast<T>(v); });
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    return detail::integer(value, 0, 0, "u64").map([](auto v) { return static_cast<T>(v); });
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return detail::integer(value, INT64_MIN, INT64_MAX, "i64");
  } else if constexpr (std::is_same_v<T, double>) {
    if (!value.is_number()) return tl::unexpected("invalid type: " + detail::describe(value) + ", expected f64");
    return value.get<double>();
  } else if constexpr (is_vector<T>::value) {
    if (!value.is_array()) return tl::unexpected("invalid type: " + detail::describe(value) + ", expected a sequence");
    T out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto decoded = decode<typename T::value_type>(item);
      if (!decoded) return tl::unexpected(decoded.error());
      out.push_back(std::move(*decoded));
    }
    return out;
  } else {
    return from_json(value, Decode<T>{});
  }
}

// The call's argument object.
class Args {
 public:
  Args(std::string command, Json object) : command_(std::move(command)), object_(std::move(object)) {}

  // The argument under `key`, or the whole failure text for the page:
  // "invalid args `{key}` for command `{name}`: {reason}".
  template <class T>
  tl::expected<T, std::string> get(std::string_view key) const {
    const Json* value = find(key);
    if (!value) {
      if constexpr (is_optional<T>::value) return T{};
      return tl::unexpected(failure(key, "command " + command_ + " missing required key " + std::string{key}));
    }
    auto decoded = decode<T>(*value);
    if (!decoded) return tl::unexpected(failure(key, decoded.error()));
    return decoded;
  }

  const std::string& command() const noexcept { return command_; }

 private:
  const Json* find(std::string_view key) const;
  std::string failure(std::string_view key, std::string_view reason) const;
  std::string command_;
  Json object_;
};

// What a command body may use besides its arguments.
struct Context {
  AppHandle app;
  std::string label;  // the calling web view
  // Taken on the GUI thread in arrival order, from 1: commands whose tasks
  // may end out of order (the browser pane's show and hide) keep the order
  // the page called them in.
  std::uint64_t seq = 0;
};

using SyncBody = std::function<CommandResult(const Args&, const Context&)>;
using AsyncBody = std::function<asio::awaitable<CommandResult>(Args, Context)>;

struct Command {
  std::string name;
  std::variant<SyncBody, AsyncBody> body;
};

// Each area hands the table its rows through a function like
// `std::vector<app::Command> terminal_commands();` in its own folder.
using Commands = std::vector<Command>;

}  // namespace app

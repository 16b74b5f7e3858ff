// Driving a page for the agent: the DevTools-protocol channel every page
// script and input event goes through, the records a page reading gives, the
// key table and the page-side scripts. The channel needs a web view that
// offers the protocol; WebKitGTK's do not, so on Linux `devtools` refuses
// every request and the operations built on it fail with its text.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/json/json.hpp"

namespace workspace::browser {

using platform::json::Json;

template <class T>
using Result = tl::expected<T, std::string>;

// Sends a DevTools-protocol method to a tab's web view (by label) and gives
// its JSON result.
using Devtools = std::function<asio::awaitable<Result<Json>>(std::string label, std::string method, Json params)>;

inline constexpr std::string_view devtools_unavailable = "Driving the browser is only available on Windows for now.";
inline constexpr std::string_view no_page = "No page is open. Use browser_navigate first.";

// The Linux form: sends nothing.
asio::awaitable<Result<Json>> devtools(std::string label, std::string method, Json params);

struct Point {
  double x = 0;
  double y = 0;
};

// One reading of a page.
struct Page {
  std::string title;
  std::string url;
  std::string text;
  std::vector<std::string> elements;
  bool truncated = false;
};

struct Screenshot {
  std::string data;  // JPEG in standard base64, as the browser gave it
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

struct KeyCode {
  std::string key;   // the DOM key value
  int code = 0;      // the Windows virtual key code
  std::string text;  // what the key types
};

// The named keys the agent may press, by name without case; none otherwise.
std::optional<KeyCode> key_code(std::string_view name);

// The string entries of an array, in order; nothing for anything else.
std::vector<std::string> element_list(const Json& elements);

// A reading from the read script's answer.
Page page_from(const Json& answer);

// The text of a "Runtime.evaluate" answer: its value, or the page's error.
Result<Json> evaluation_result(const Json& answer);

// The page scripts, each one expression, ready to send.
std::string read_script();
std::string aim_script(std::uint64_t n);
std::string secret_field_script();

// "[Element {n} is gone. ...]"
std::string element_gone(std::uint64_t n);

}  // namespace workspace::browser

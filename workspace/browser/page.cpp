// The page operations of the agent's tools: each looks up the active tab when
// it starts and acts through the DevTools channel.
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "workspace/browser/browser.hpp"

namespace workspace::browser {
namespace {

constexpr std::size_t max_typed = 2000;
constexpr std::string_view no_screenshot = "The browser returned no screenshot.";
constexpr std::string_view no_target = "Give an `element` number, or `x` and `y`.";
constexpr std::string_view secret_refused =
    "Refused: that field takes a password or other secret. Ask the user to fill it in.";

Json coordinate(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// A number of the metrics, else the default.
double metric(const Json& viewport, const char* key, double fallback) {
  if (!viewport.is_object()) return fallback;
  auto found = viewport.find(key);
  return found != viewport.end() && found->is_number() ? found->get<double>() : fallback;
}

std::uint64_t whole_pixels(double value) {
  if (!(value > 0)) return 0;  // negative or not a number
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(value);
}

std::size_t scalar_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return count;
}

// Outside the coroutines: GCC 12 cannot keep some array temporaries (string
// literals in braces) in a coroutine frame.
Result<void> typeable(std::string_view text) {
  if (scalar_count(text) > max_typed) return tl::unexpected(fmt::format("Type at most {} characters at a time.", max_typed));
  return {};
}

Json insert_text(std::string text) { return Json{{"text", std::move(text)}}; }

}  // namespace

asio::awaitable<Result<Json>> Browser::evaluate(std::string label, std::string expression) {
  Json params{{"awaitPromise", true}, {"expression", std::move(expression)}, {"returnByValue", true}};
  auto answer = co_await devtools_(std::move(label), "Runtime.evaluate", std::move(params));
  if (!answer) co_return tl::unexpected(answer.error());
  co_return evaluation_result(*answer);
}

asio::awaitable<Result<Point>> Browser::aim(std::string label, std::uint64_t n) {
  auto value = co_await evaluate(std::move(label), aim_script(n));
  if (!value) co_return tl::unexpected(value.error());
  if (value->is_object() && value->contains("x") && value->contains("y") && (*value)["x"].is_number() &&
      (*value)["y"].is_number()) {
    co_return Point{(*value)["x"].get<double>(), (*value)["y"].get<double>()};
  }
  co_return tl::unexpected(element_gone(n));
}

asio::awaitable<Result<void>> Browser::press_at(std::string label, Point point) {
  auto x = coordinate(point.x);
  auto y = coordinate(point.y);
  const std::vector<Json> events{
      {{"buttons", 0}, {"type", "mouseMoved"}, {"x", x}, {"y", y}},
      {{"button", "left"}, {"buttons", 1}, {"clickCount", 1}, {"type", "mousePressed"}, {"x", x}, {"y", y}},
      {{"button", "left"}, {"buttons", 0}, {"clickCount", 1}, {"type", "mouseReleased"}, {"x", x}, {"y", y}},
  };
  for (const auto& event : events) {
    auto sent = co_await devtools_(label, "Input.dispatchMouseEvent", event);
    if (!sent) co_return tl::unexpected(sent.error());
  }
  co_return Result<void>{};
}

asio::awaitable<Result<Page>> Browser::read() {
  auto label = co_await on_gui([this](App& app) { return page(app); });
  if (!label) co_return tl::unexpected(label.error());
  auto answer = co_await evaluate(*label, read_script());
  if (!answer) co_return tl::unexpected(answer.error());
  co_return page_from(*answer);
}

asio::awaitable<Result<Screenshot>> Browser::screenshot() {
  auto label = co_await on_gui([this](App& app) { return page(app); });
  if (!label) co_return tl::unexpected(label.error());
  auto metrics = co_await devtools_(*label, "Page.getLayoutMetrics", Json::object());
  if (!metrics) co_return tl::unexpected(metrics.error());
  Json viewport = metrics->is_object() ? metrics->value("cssVisualViewport", Json()) : Json();
  double width = metric(viewport, "clientWidth", 1000);
  double height = metric(viewport, "clientHeight", 700);
  double x = metric(viewport, "pageX", 0);
  double y = metric(viewport, "pageY", 0);
  Json params{{"clip", {{"height", height}, {"scale", 1}, {"width", width}, {"x", x}, {"y", y}}},
              {"format", "jpeg"},
              {"quality", 70}};
  auto shot = co_await devtools_(*label, "Page.captureScreenshot", std::move(params));
  if (!shot) co_return tl::unexpected(shot.error());
  if (!shot->is_object() || !shot->contains("data") || !(*shot)["data"].is_string()) {
    co_return tl::unexpected(std::string(no_screenshot));
  }
  co_return Screenshot{(*shot)["data"].get<std::string>(), whole_pixels(width), whole_pixels(height)};
}

asio::awaitable<Result<void>> Browser::click(std::optional<std::uint64_t> element, std::optional<Point> point) {
  auto label = co_await on_gui([this](App& app) { return page(app); });
  if (!label) co_return tl::unexpected(label.error());
  Point target;
  if (element) {
    auto aimed = co_await aim(*label, *element);
    if (!aimed) co_return tl::unexpected(aimed.error());
    target = *aimed;
  } else if (point) {
    target = *point;
  } else {
    co_return tl::unexpected(std::string(no_target));
  }
  co_return co_await press_at(*label, target);
}

asio::awaitable<Result<void>> Browser::type_text(std::optional<std::uint64_t> element, std::string text) {
  if (auto fits = typeable(text); !fits) co_return fits;
  auto label = co_await on_gui([this](App& app) { return page(app); });
  if (!label) co_return tl::unexpected(label.error());
  if (element) {
    auto aimed = co_await aim(*label, *element);
    if (!aimed) co_return tl::unexpected(aimed.error());
    auto pressed = co_await press_at(*label, *aimed);
    if (!pressed) co_return tl::unexpected(pressed.error());
  }
  auto secret = co_await evaluate(*label, secret_field_script());
  if (!secret) co_return tl::unexpected(secret.error());
  if (*secret == Json(true)) {
    co_return tl::unexpected(std::string(secret_refused));
  }
  auto typed = co_await devtools_(*label, "Input.insertText", insert_text(std::move(text)));
  if (!typed) co_return tl::unexpected(typed.error());
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Browser::press(std::string key) {
  auto label = co_await on_gui([this](App& app) { return page(app); });
  if (!label) co_return tl::unexpected(label.error());
  auto code = key_code(key);
  if (!code) co_return tl::unexpected(fmt::format("Unknown key `{}`.", key));
  Json down{{"code", code->key}, {"key", code->key}, {"type", "keyDown"}, {"windowsVirtualKeyCode", code->code}};
  if (!code->text.empty()) down["text"] = code->text;
  auto pressed = co_await devtools_(*label, "Input.dispatchKeyEvent", std::move(down));
  if (!pressed) co_return tl::unexpected(pressed.error());
  Json up{{"code", code->key}, {"key", code->key}, {"type", "keyUp"}, {"windowsVirtualKeyCode", code->code}};
  auto released = co_await devtools_(*label, "Input.dispatchKeyEvent", std::move(up));
  if (!released) co_return tl::unexpected(released.error());
  co_return Result<void>{};
}

asio::awaitable<Result<void>> Browser::scroll(std::int64_t pixels) {
  auto label = co_await on_gui([this](App& app) { return page(app); });
  if (!label) co_return tl::unexpected(label.error());
  auto done = co_await evaluate(*label, fmt::format("window.scrollBy(0, {})", pixels));
  if (!done) co_return tl::unexpected(done.error());
  co_return Result<void>{};
}

}  // namespace workspace::browser

// The computer-use step model: the server's state between tool calls and what
// one call does on the back end. One instance lives for the whole process,
// on the thread that reads standard input; every pause blocks that thread on
// purpose, so later requests (a "ping" too) wait until the call is done.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "computer/desktop.hpp"
#include "computer/tools.hpp"
#include "computer/tree.hpp"
#include "computer/unicode.hpp"
#include "platform/mcp/line_server.hpp"

namespace computer_use {

using namespace std::chrono_literals;
using computer_input::Result;

inline constexpr auto settle_pause = 450ms;
inline constexpr auto between_steps = 120ms;
inline constexpr auto focus_pause = 150ms;
inline constexpr std::size_t max_steps = 20;
inline constexpr std::size_t max_typed = 2000;
inline constexpr std::int64_t max_wait_ms = 10000;

// The latest screenshot: the image the agent saw and the screen behind it.
struct Shot {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  std::uint32_t screen_w = 0;
  std::uint32_t screen_h = 0;
};

// How to look at the desktop after an action.
struct Look {
  enum class Kind { screenshot, snapshot };
  Kind kind = Kind::screenshot;
  std::optional<std::string> app;  // for a snapshot; none means the frontmost app

  static Look screenshot() { return {}; }
  static Look snapshot(std::optional<std::string> app) { return {Kind::snapshot, std::move(app)}; }
  bool operator==(const Look&) const = default;
};

struct StepDone {
  std::string message;
  Look look;
};

struct Target {
  std::uint64_t number = 0;
  computer_tree::RefEntry entry;
};

using Pause = std::function<void(std::chrono::milliseconds)>;

// The look for `press_keys` and `type_text` repeats the last kind of look; any
// other action is followed by a screenshot.
inline Look same_or_pixels(std::string_view tool, Look look) {
  if (tool == "press_keys" || tool == "type_text") return look;
  return Look::screenshot();
}

inline Result<std::string> typed(const Json& arguments) {
  const Json& text = platform::mcp::member(arguments, "text");
  if (!text.is_string()) return tl::unexpected(std::string("`text` must be a string."));
  const auto& value = text.get_ref<const std::string&>();
  if (computer_text::char_count(value) > max_typed) {
    return tl::unexpected(fmt::format("Type at most {} characters at a time.", max_typed));
  }
  return value;
}

// Wheel notches: an integer that fits 64 signed bits, else 3, held to -50..50.
inline std::int32_t scroll_amount(const Json& arguments) {
  const Json& amount = platform::mcp::member(arguments, "amount");
  std::int64_t notches = 3;
  if (amount.is_number_unsigned()) {
    auto value = amount.get<std::uint64_t>();
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      notches = static_cast<std::int64_t>(value);
    }
  } else if (amount.is_number_integer()) {
    notches = amount.get<std::int64_t>();
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(notches, -50, 50));
}

// A non-negative integer capped at 10000; anything else waits a second.
inline std::chrono::milliseconds wait_time(const Json& arguments) {
  const Json& ms = platform::mcp::member(arguments, "ms");
  std::int64_t wanted = 1000;
  if (ms.is_number_unsigned()) {
    wanted = static_cast<std::int64_t>(std::min<std::uint64_t>(ms.get<std::uint64_t>(), max_wait_ms));
  } else if (ms.is_number_integer() && ms.get<std::int64_t>() >= 0) {
    wanted = std::min<std::int64_t>(ms.get<std::int64_t>(), max_wait_ms);
  }
  return std::chrono::milliseconds(wanted);
}

inline std::int32_t saturate(double value) {
  if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

template <computer_input::Desktop D>
class Server {
 public:
  Server(D back_end, bool outside_session, Pause pauser = default_pause())
      : desktop(std::move(back_end)), outside(outside_session), pause(std::move(pauser)) {}

  D desktop;
  std::vector<computer_tree::RefEntry> refs;
  std::optional<computer_tree::UiTree> last_tree;
  std::optional<Shot> shot;
  std::uint32_t last_snapshot = 0;
  bool outside = false;
  bool looked_snapshot = false;
  Pause pause;

  static Pause default_pause() {
    return [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); };
  }

  // A full snapshot of `app` (or the frontmost app), stored for later refs.
  Result<std::string> read(const std::optional<std::string>& app, bool all) {
    if constexpr (computer_input::HasReader<D>) {
      auto tree = desktop.atspi().tree(app);
      if (!tree) return tl::unexpected(tree.error());
      // Counted before rendering: a failed render still uses up its number.
      ++last_snapshot;
      auto rendered = computer_tree::render(*tree, last_snapshot, std::nullopt, all);
      if (!rendered) return tl::unexpected(rendered.error());
      last_tree = std::move(*tree);
      refs = std::move(rendered->refs);
      looked_snapshot = true;
      return std::move(rendered->text);
    } else {
      return tl::unexpected(computer_input::Unavailable::no_refs());
    }
  }

  // The ref in the "ref" member, when it is a string, checked against the
  // latest snapshot.
  Result<std::optional<Target>> resolve(const Json& arguments) const {
    const Json& ref = platform::mcp::member(arguments, "ref");
    if (!ref.is_string()) return std::optional<Target>{};
    const auto& text = ref.get_ref<const std::string&>();
    auto parsed = computer_tree::parse_ref(text);
    if (!parsed) return tl::unexpected(parsed.error());
    auto [snapshot, number] = *parsed;
    if (!last_tree || snapshot != last_snapshot) {
      return tl::unexpected(
          fmt::format("{} is from an older snapshot. Use the refs in the latest one, or take a new snapshot.", text));
    }
    if (number == 0 || number > refs.size()) {
      return tl::unexpected(fmt::format("{} is not in the latest snapshot.", text));
    }
    return std::optional<Target>{Target{number, refs[number - 1]}};
  }

  // A point of the latest screenshot mapped to the screen.
  Result<computer_input::Point> point(const Json& arguments, std::string_view x_key, std::string_view y_key) const {
    if (!shot) return tl::unexpected(std::string("Take a screenshot first, so coordinates have a reference."));
    const Json& x_value = platform::mcp::member(arguments, x_key);
    if (!x_value.is_number()) return tl::unexpected(fmt::format("`{}` must be a number.", x_key));
    const Json& y_value = platform::mcp::member(arguments, y_key);
    if (!y_value.is_number()) return tl::unexpected(fmt::format("`{}` must be a number.", y_key));
    double x = x_value.get<double>();
    double y = y_value.get<double>();
    double w = shot->w;
    double h = shot->h;
    if (!(x >= 0 && x < w && y >= 0 && y < h)) {
      return tl::unexpected(fmt::format("({}, {}) is outside the {}x{} screenshot.", x, y, w, h));
    }
    return computer_input::Point{saturate(std::round(static_cast<double>(shot->screen_w) / w * x)),
                                 saturate(std::round(static_cast<double>(shot->screen_h) / h * y))};
  }

  Result<Json> capture(std::string_view message) {
    auto encoded = desktop.screenshot();
    if (!encoded) return tl::unexpected(encoded.error());
    shot = Shot{encoded->w, encoded->h, encoded->screen_w, encoded->screen_h};
    looked_snapshot = false;
    return image_result(message, *encoded);
  }

  Result<Json> observe(std::string_view message, const Look& look) {
    if (look.kind == Look::Kind::screenshot) return capture(message);
    auto text = read(look.app, false);
    // The action itself went through, so a failed look is no error.
    if (text) return text_result(fmt::format("{}\n{}", message, *text), false);
    return text_result(fmt::format("{} Reading the app afterwards failed: {}", message, text.error()), false);
  }

  // One action tool. The stop check comes first so that the user's stop wins
  // over everything else, even over a name of no tool.
  Result<StepDone> step(std::string_view tool, const Json& arguments) {
    if (auto stop = desktop.check_stop(); !stop) return tl::unexpected(stop.error());
    auto target = resolve(arguments);
    if (!target) return tl::unexpected(target.error());
    std::optional<std::string> app;
    if (last_tree) app = last_tree->app;
    if (*target) {
      auto message = ref_action(tool, **target, arguments);
      if (!message) return tl::unexpected(message.error());
      return StepDone{std::move(*message), Look::snapshot(std::move(app))};
    }
    Look look = same_or_pixels(tool, looked_snapshot ? Look::snapshot(std::nullopt) : Look::screenshot());
    auto message = point_action(tool, arguments);
    if (!message) return tl::unexpected(message.error());
    return StepDone{std::move(*message), std::move(look)};
  }

  // One "tools/call": always a tool result, failures marked as errors.
  Json call(std::string_view name, const Json& arguments) {
    if (outside) return text_result("Computer use only works from Brivane Desktop.", true);
    auto outcome = dispatch(name, arguments);
    if (!outcome) return text_result(outcome.error(), true);
    return std::move(*outcome);
  }

 private:
  Result<Json> dispatch(std::string_view name, const Json& arguments) {
    if (name == "snapshot") return snapshot_tool(arguments);
    if (name == "screenshot") return capture("Captured.");
    if (name == "wait") return wait_tool(arguments);
    if (name == "batch") return batch_tool(arguments);
    auto done = step(name, arguments);
    if (!done) return tl::unexpected(done.error());
    pause(settle_pause);
    return observe(done->message, done->look);
  }

  Result<Json> snapshot_tool(const Json& arguments) {
    const Json& all_value = platform::mcp::member(arguments, "all");
    bool all = all_value.is_boolean() && all_value.get<bool>();
    const Json& root = platform::mcp::member(arguments, "root");
    if (root.is_string()) {
      // A view under a ref of the latest snapshot: nothing is read and nothing
      // is stored, so the numbers it shows stay those of that snapshot.
      auto target = resolve(Json{{"ref", root}});
      if (!target) return tl::unexpected(target.error());
      auto rendered = computer_tree::render(*last_tree, last_snapshot, (*target)->number, all);
      if (!rendered) return tl::unexpected(rendered.error());
      return text_result(rendered->text, false);
    }
    const Json& app_value = platform::mcp::member(arguments, "app");
    std::optional<std::string> app;
    if (app_value.is_string()) app = app_value.get<std::string>();
    auto text = read(app, all);
    if (!text) return tl::unexpected(text.error());
    return text_result(*text, false);
  }

  Result<Json> wait_tool(const Json& arguments) {
    auto time = wait_time(arguments);
    if (time.count() > 0) pause(time);
    if (looked_snapshot) return observe("Waited.", Look::snapshot(std::nullopt));
    return capture("Waited.");
  }

  Result<Json> batch_tool(const Json& arguments) {
    const Json& steps = platform::mcp::member(arguments, "steps");
    if (!steps.is_array()) return tl::unexpected(std::string("`steps` must be a list."));
    if (steps.empty() || steps.size() > max_steps) {
      return tl::unexpected(fmt::format("Give 1 to {} steps.", max_steps));
    }
    // The final snapshot reads the app the refs came from, even when a step
    // brings another window to the front.
    std::optional<std::string> app;
    if (last_tree) app = last_tree->app;
    Look end = Look::snapshot(std::move(app));

    constexpr std::string_view batch_tools[] = {"click", "type_text", "press_keys", "scroll"};
    std::vector<std::string> names;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      const Json& step_value = steps[i];
      std::size_t number = i + 1;
      const Json& tool = platform::mcp::member(step_value, "tool");
      std::string name = tool.is_string() ? tool.get<std::string>() : std::string();
      if (std::find(std::begin(batch_tools), std::end(batch_tools), name) == std::end(batch_tools)) {
        return tl::unexpected(fmt::format("Step {}: `tool` must be one of {}.", number, fmt::join(batch_tools, ", ")));
      }
      if (!platform::mcp::member(step_value, "x").is_null() || !platform::mcp::member(step_value, "y").is_null()) {
        return tl::unexpected(fmt::format("Step {}: batch steps take refs, not coordinates.", number));
      }
      auto target = resolve(step_value);
      if (!target) return tl::unexpected(fmt::format("Step {}: {}", number, target.error()));
      if (!*target && (name == "click" || name == "scroll")) {
        return tl::unexpected(fmt::format("Step {}: `{}` needs a ref.", number, name));
      }
      names.push_back(std::move(name));
    }

    std::vector<std::string> said;
    for (std::size_t i = 0; i < steps.size(); ++i) {
      if (i > 0) pause(between_steps);
      // No look between steps: every ref still names the snapshot the batch
      // was checked against.
      auto done = step(names[i], steps[i]);
      if (!done) {
        auto failure = fmt::format("Step {} failed and the steps after it were not run: {}", i + 1, done.error());
        if (i == 0) return tl::unexpected(std::move(failure));
        said.push_back(std::move(failure));
        break;
      }
      said.push_back(std::move(done->message));
    }
    pause(settle_pause);
    return observe(fmt::format("{}", fmt::join(said, " ")), end);
  }

  Result<std::string> ref_action(std::string_view tool, const Target& target, const Json& arguments) {
    const auto id = target.entry.id;
    const auto& label = target.entry.label;
    if (tool == "click") {
      const Json& button_value = platform::mcp::member(arguments, "button");
      std::string button = button_value.is_string() ? button_value.get<std::string>() : "left";
      const Json& double_value = platform::mcp::member(arguments, "double");
      bool twice = double_value.is_boolean() && double_value.get<bool>();
      // The element's own action is steadier than a pointer click, when it has one.
      if (button == "left" && !twice) {
        auto pressed = desktop.ui_press(id);
        if (!pressed) return tl::unexpected(pressed.error());
        if (*pressed) return fmt::format("Clicked {}.", label);
      }
      auto at = desktop.ui_locate(id);
      if (!at) return tl::unexpected(at.error());
      if (auto done = desktop.click(at->x, at->y, button, twice); !done) return tl::unexpected(done.error());
      return fmt::format("Clicked {}.", label);
    }
    if (tool == "scroll") {
      auto at = desktop.ui_locate(id);
      if (!at) return tl::unexpected(at.error());
      if (auto done = desktop.scroll(at->x, at->y, scroll_amount(arguments)); !done) {
        return tl::unexpected(done.error());
      }
      return fmt::format("Scrolled {}.", label);
    }
    if (tool == "type_text") {
      auto text = typed(arguments);
      if (!text) return tl::unexpected(text.error());
      bool focused = false;
      if constexpr (computer_input::HasReader<D>) {
        auto took = desktop.atspi().focus(id);
        if (!took) return tl::unexpected(took.error());
        focused = *took;
      }
      if (!focused) {
        auto at = desktop.ui_locate(id);
        if (!at) return tl::unexpected(at.error());
        if (auto done = desktop.click(at->x, at->y, "left", false); !done) return tl::unexpected(done.error());
      }
      pause(focus_pause);
      if (auto done = desktop.type_text(*text); !done) return tl::unexpected(done.error());
      return fmt::format("Typed into {}.", label);
    }
    return tl::unexpected(fmt::format("`{}` does not take a ref.", tool));
  }

  Result<std::string> point_action(std::string_view tool, const Json& arguments) {
    auto finish = [](Result<void> done, std::string message) -> Result<std::string> {
      if (!done) return tl::unexpected(done.error());
      return message;
    };
    if (tool == "click") {
      auto at = point(arguments, "x", "y");
      if (!at) return tl::unexpected(at.error());
      const Json& button_value = platform::mcp::member(arguments, "button");
      std::string button = button_value.is_string() ? button_value.get<std::string>() : "left";
      const Json& double_value = platform::mcp::member(arguments, "double");
      bool twice = double_value.is_boolean() && double_value.get<bool>();
      return finish(desktop.click(at->x, at->y, button, twice), "Clicked.");
    }
    if (tool == "drag") {
      auto from = point(arguments, "x", "y");
      if (!from) return tl::unexpected(from.error());
      auto to = point(arguments, "to_x", "to_y");
      if (!to) return tl::unexpected(to.error());
      return finish(desktop.drag(from->x, from->y, to->x, to->y), "Dragged.");
    }
    if (tool == "scroll") {
      auto at = point(arguments, "x", "y");
      if (!at) return tl::unexpected(at.error());
      return finish(desktop.scroll(at->x, at->y, scroll_amount(arguments)), "Scrolled.");
    }
    if (tool == "move_mouse") {
      auto at = point(arguments, "x", "y");
      if (!at) return tl::unexpected(at.error());
      return finish(desktop.move_to(at->x, at->y), "Moved.");
    }
    if (tool == "type_text") {
      auto text = typed(arguments);
      if (!text) return tl::unexpected(text.error());
      return finish(desktop.type_text(*text), "Typed.");
    }
    if (tool == "press_keys") {
      const Json& keys = platform::mcp::member(arguments, "keys");
      if (!keys.is_string()) return tl::unexpected(std::string("`keys` must be a string."));
      return finish(desktop.press_keys(keys.get_ref<const std::string&>()), "Pressed.");
    }
    return tl::unexpected(fmt::format("Unknown tool `{}`.", tool));
  }
};

}  // namespace computer_use

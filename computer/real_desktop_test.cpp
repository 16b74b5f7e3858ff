#include "computer/real_desktop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using computer_input::Point;

TEST(RealDesktopStop, TheTopLeftCornerOfTheCapturedMonitor) {
  struct Case {
    std::string name;
    Point pointer;
    Point origin;
    std::optional<Point> own_move;
    bool stops;
  } cases[] = {
      {"corner of the whole screen", {0, 0}, {0, 0}, std::nullopt, true},
      {"within three pixels", {3, 3}, {0, 0}, std::nullopt, true},
      {"four pixels right", {4, 0}, {0, 0}, std::nullopt, false},
      {"four pixels down", {0, 4}, {0, 0}, std::nullopt, false},
      {"second monitor: inside it", {1922, 500}, {1920, 0}, std::nullopt, false},
      {"second monitor: left of it and at its top", {1000, 2}, {1920, 0}, std::nullopt, true},
      {"second monitor: its corner", {1921, 1}, {1920, 0}, std::nullopt, true},
      {"our own move put it there", {0, 0}, {0, 0}, Point{0, 0}, false},
      {"our own move went elsewhere", {1, 1}, {0, 0}, Point{0, 0}, true},
      {"the user moved it left of our move", {1000, 2}, {1920, 0}, Point{1930, 10}, true},
      {"our own move left of the monitor", {1000, 2}, {1920, 0}, Point{1000, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(computer_input::at_stop_corner(c.pointer, c.origin, c.own_move), c.stops);
  }
}

}  // namespace

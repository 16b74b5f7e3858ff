#include "frontend/native/overlay_rect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace overlay {
namespace {

using app::Args;
using app::Json;

tl::expected<std::vector<Rect>, std::string> read(const std::string& rects) {
  auto args = Json::parse(R"({"rects":)" + rects + "}");
  return Args{"pet_set_hit_rects", args}.get<std::vector<Rect>>("rects");
}

TEST(RectReader, ReadsBothFormsAndIgnoresOtherMembers) {
  struct Case {
    std::string json;
    Rect rect;
  } cases[] = {
      {R"([{"x":10.5,"y":20.2,"width":30.1,"height":40}])", {10.5, 20.2, 30.1, 40}},
      {R"([{"height":4,"width":3,"y":2,"x":1,"extra":"kept out","id":[1]}])", {1, 2, 3, 4}},
      {R"([[1,2,3,4]])", {1, 2, 3, 4}},
      {R"([[-1.5,0,1e300,0.25]])", {-1.5, 0, 1e300, 0.25}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto rects = read(c.json);
    ASSERT_TRUE(rects) << rects.error();
    ASSERT_EQ(rects->size(), 1u);
    EXPECT_EQ((*rects)[0].x, c.rect.x);
    EXPECT_EQ((*rects)[0].y, c.rect.y);
    EXPECT_EQ((*rects)[0].width, c.rect.width);
    EXPECT_EQ((*rects)[0].height, c.rect.height);
  }
  auto both = read(R"([[0,0,1,1],{"x":5,"y":6,"width":7,"height":8}])");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[1].height, 8);
  auto none = read("[]");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(RectReader, RefusesWithTheReadersText) {
  const std::string prefix = "invalid args `rects` for command `pet_set_hit_rects`: ";
  struct Case {
    std::string json;
    std::string error;
  } cases[] = {
      {"[[1,2,3]]", "invalid length 3, expected struct Rect with 4 elements"},
      {"[[]]", "invalid length 0, expected struct Rect with 4 elements"},
      {"[[1,2,3,4,5]]", "invalid length 5, expected fewer elements in array"},
      {R"([["1",2,3,4]])", "invalid type: string \"1\", expected f64"},
      {R"([["1",2,3]])", "invalid type: string \"1\", expected f64"},
      {R"([{"x":1,"y":2,"width":3}])", "missing field `height`"},
      {R"([{}])", "missing field `x`"},
      {R"([{"x":1,"y":null,"width":3,"height":4}])", "invalid type: null, expected f64"},
      {R"([{"x":1,"y":2,"width":true,"height":4}])", "invalid type: boolean `true`, expected f64"},
      {R"(["x"])", "invalid type: string \"x\", expected struct Rect"},
      {R"({"x":1})", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto rects = read(c.json);
    ASSERT_FALSE(rects);
    EXPECT_EQ(rects.error(), prefix + c.error);
  }
}

TEST(InputShape, GrowsEachAreaToThePixelsItTouchesWithinTheWindow) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string name;
    std::vector<Rect> rects;
    std::vector<ShapeRect> shape;
  } cases[] = {
      {"fractions", {{10.5, 20.2, 30.1, 40}}, {{10, 20, 32, 41}}},
      {"zero size", {{5, 6, 0, 0}}, {{5, 6, 1, 1}}},
      {"the empty list", {}, {{0, 0, 1, 1}}},
      {"a negative width", {{0, 0, -5, 10}}, {{0, 0, 1, 1}}},
      {"a width of -1 leaves nothing", {{3, 3, -1, 10}}, {{0, 0, 1, 1}}},
      {"huge", {{0, -5, 1e300, 1e300}}, {{0, 0, 360, 560}}},
      {"infinite size", {{0, 0, inf, inf}}, {{0, 0, 360, 560}}},
      {"infinite both ways: the size ends at 0", {{-inf, -inf, inf, inf}}, {{0, 0, 1, 1}}},
      {"NaN", {{nan, nan, nan, nan}}, {{0, 0, 1, 1}}},
      {"clipped at the far edges", {{350, 550.5, 20, 20}}, {{350, 550, 10, 10}}},
      {"clipped at the near edges", {{-10, -10, 20, 20}}, {{0, 0, 11, 11}}},
      {"wholly outside", {{400, 0, 10, 10}, {0, -50, 10, 10}}, {{0, 0, 1, 1}}},
      {"one outside, one inside", {{400, 0, 10, 10}, {1, 2, 3, 4}}, {{1, 2, 4, 5}}},
      {"overlapping, in order", {{0, 0, 10, 10}, {5, 5, 10, 10}}, {{0, 0, 11, 11}, {5, 5, 11, 11}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(input_shape(c.rects, 360, 560), c.shape);
  }
}

TEST(HitRects, CopiesAndReplacesWhole) {
  HitRects store;
  EXPECT_TRUE(store.copy().empty());
  store.replace({{1, 2, 3, 4}, {5, 6, 7, 8}});
  auto copy = store.copy();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_EQ(copy[1].x, 5);
  store.replace({});
  EXPECT_TRUE(store.copy().empty());
}

}  // namespace
}  // namespace overlay

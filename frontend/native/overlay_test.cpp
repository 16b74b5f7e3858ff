// The pet window's input shape as the X server holds it (read back through
// the SHAPE extension), driven through the pet commands of a running
// application with the declared pet window.
#include "frontend/native/overlay.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/native/context.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/webview/detail/native.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"

namespace overlay {
namespace {

namespace wv = platform::webview;
using app::Json;

using Shape = std::vector<ShapeRect>;

// The input shape of the pet's toplevel X window; none when it has no X window.
std::optional<Shape> input_shape_of(wv::App& app) {
  std::optional<Shape> shape;
  (void)app.with_native(pet_label, [&](const wv::NativeView& native) {
    GdkWindow* window = native.window ? gtk_widget_get_window(GTK_WIDGET(native.window)) : nullptr;
    if (!window) return;
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    XSync(display, False);
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, gdk_x11_window_get_xid(window), ShapeInput, &count, &ordering);
    shape.emplace();
    for (int i = 0; i < count; ++i) shape->push_back(ShapeRect{rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
  });
  return shape;
}

app::CommandResult call(wv::App& app, const std::string& name, Json args) {
  for (auto& command : pet_commands()) {
    if (command.name != name) continue;
    return std::get<app::SyncBody>(command.body)(app::Args{name, std::move(args)}, app::Context{app.handle(), "pet"});
  }
  return tl::unexpected("no command " + name);
}

asio::awaitable<void> run_async(app::AsyncBody body, app::Context context,
                                std::shared_ptr<std::optional<app::CommandResult>> answer) {
  app::Args args{"pet_drag", Json::object()};
  auto result = co_await body(std::move(args), std::move(context));
  *answer = std::move(result);
}

TEST(PetWindow, InputShapeFollowsTheHitAreasAndSurvivesHiding) {
  wv::testing::TestDisplay display;
  auto config_home = std::filesystem::temp_directory_path() / ("overlay-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_home);
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);

  // The application's own windows and policy; its pages are not served here.
  auto context = frontend::native::application_context();
  context.assets_root = "/dev/brivane/overlay-test";

  struct Seen {
    std::optional<Shape> while_hidden;
    app::CommandResult bad_args;
    std::size_t kept_after_bad_args = 0;
    std::optional<Shape> first_show;
    std::optional<Shape> updated;
    std::optional<Shape> overlapping;
    std::optional<Shape> empty;
    std::optional<Shape> shown_again;
    app::CommandResult hidden;
    app::CommandResult focus;
    std::optional<app::CommandResult> drag;
  } seen;
  platform::runtime::Runtime runtime{1, 1};
  auto drag_answer = std::make_shared<std::optional<app::CommandResult>>();

  auto steps = std::make_shared<wv::testing::Steps>();
  steps
      ->then_do([&](wv::App& app) {
        // Stored while the window has never been shown.
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[{"x":10.5,"y":20.2,"width":30.1,"height":40}]})")));
        seen.while_hidden = input_shape_of(app);
        seen.bad_args = call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[1,2,3]]})"));
        seen.kept_after_bad_args = app.handle().state<HitRects>()->copy().size();
        ASSERT_TRUE(call(app, "pet_set_visible", Json::parse(R"({"visible":true})")));
      })
      .then([&](wv::App& app) {
        seen.first_show = input_shape_of(app);
        return seen.first_show.has_value();
      })
      .then_do([&](wv::App& app) {
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[0,-5,1e300,1e300]]})")));
        seen.updated = input_shape_of(app);
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[0,0,10,10],[5,5,10,10]]})")));
        seen.overlapping = input_shape_of(app);
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[]})")));
        seen.empty = input_shape_of(app);
        seen.hidden = call(app, "pet_set_visible", Json::parse(R"({"visible":false})"));
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[{"x":100,"y":200,"width":50,"height":60}]})")));
        ASSERT_TRUE(call(app, "pet_set_visible", Json::parse(R"({"visible":true})")));
        seen.shown_again = input_shape_of(app);
        seen.focus = call(app, "pet_focus_main", Json::object());
        // The move itself is the window manager's; the command only asks.
        for (auto& command : pet_commands()) {
          if (command.name != "pet_drag") continue;
          runtime.spawn("pet_drag", run_async(std::get<app::AsyncBody>(command.body), app::Context{app.handle(), "pet"},
                                              drag_answer));
        }
      })
      .then([&](wv::App&) {
        seen.drag = *drag_answer;
        return seen.drag.has_value();
      });

  wv::AppBuilder builder;
  builder.setup([steps](wv::App& app) -> tl::expected<void, std::string> {
    app.handle().manage(std::make_shared<HitRects>());
    steps->start(app);
    return {};
  });
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app) << app.error();
  EXPECT_EQ((*app)->run(), 0);
  (*app)->handle().release_state();

  // Areas stored while the window is hidden hold when it is first shown
  // (whether or not its X window existed yet).
  if (seen.while_hidden) EXPECT_EQ(*seen.while_hidden, (Shape{{10, 20, 32, 41}}));
  ASSERT_FALSE(seen.bad_args);
  EXPECT_EQ(seen.bad_args.error(),
            "invalid args `rects` for command `pet_set_hit_rects`: invalid length 3, expected struct Rect with 4 elements");
  EXPECT_EQ(seen.kept_after_bad_args, 1u);
  EXPECT_EQ(seen.first_show, (Shape{{10, 20, 32, 41}}));
  EXPECT_EQ(seen.updated, (Shape{{0, 0, 360, 560}}));
  // The server keeps the union as bands of rectangles.
  EXPECT_EQ(seen.overlapping, (Shape{{0, 0, 11, 5}, {0, 5, 16, 6}, {5, 11, 11, 5}}));
  EXPECT_EQ(seen.empty, (Shape{{0, 0, 1, 1}}));
  EXPECT_TRUE(seen.hidden);
  EXPECT_EQ(seen.shown_again, (Shape{{100, 200, 51, 61}}));
  EXPECT_TRUE(seen.focus) << seen.focus.error();
  ASSERT_TRUE(seen.drag);
  EXPECT_TRUE(*seen.drag) << seen.drag->error();
  std::filesystem::remove_all(config_home);
}

}  // namespace
}  // namespace overlay

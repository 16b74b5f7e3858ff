// The pet window's input shape as the X server holds it (read back through
// the SHAPE extension) and where the server first maps it, driven through the
// pet commands of a running application with the declared pet window.
#include "frontend/native/overlay.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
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

// The rectangles of the pet's toplevel X window in the SHAPE `kind` (input,
// or bounding: what shows); none when it has no X window.
std::optional<Shape> shape_of(wv::App& app, int kind) {
  std::optional<Shape> shape;
  (void)app.with_native(pet_label, [&](const wv::NativeView& native) {
    GdkWindow* window = native.window ? gtk_widget_get_window(GTK_WIDGET(native.window)) : nullptr;
    if (!window) return;
    Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
    XSync(display, False);
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(display, gdk_x11_window_get_xid(window), kind, &count, &ordering);
    shape.emplace();
    for (int i = 0; i < count; ++i) shape->push_back(ShapeRect{rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
  });
  return shape;
}

struct Shapes {
  std::optional<Shape> input;
  std::optional<Shape> shown;  // the bounding shape
};

Shapes shapes_of(wv::App& app) { return {shape_of(app, ShapeInput), shape_of(app, ShapeBounding)}; }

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
    Shapes while_hidden;
    app::CommandResult bad_args;
    std::size_t kept_after_bad_args = 0;
    Shapes first_show;
    Shapes updated;
    Shapes overlapping;
    Shapes empty;
    Shapes shown_again;
    app::CommandResult hidden;
    app::CommandResult focus;
    std::optional<app::CommandResult> drag;
  } seen;
  platform::runtime::Runtime runtime{1, 1};
  auto drag_answer = std::make_shared<std::optional<app::CommandResult>>();

  wv::testing::Steps steps;
  steps
      .then_do([&](wv::App& app) {
        // Stored while the window has never been shown.
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[{"x":10.5,"y":20.2,"width":30.1,"height":40}]})")));
        seen.while_hidden = shapes_of(app);
        seen.bad_args = call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[1,2,3]]})"));
        seen.kept_after_bad_args = app.handle().state<HitRects>()->copy().size();
        ASSERT_TRUE(call(app, "pet_set_visible", Json::parse(R"({"visible":true})")));
      })
      .then([&](wv::App& app) {
        seen.first_show = shapes_of(app);
        return seen.first_show.input.has_value();
      })
      .then_do([&](wv::App& app) {
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[0,-5,1e300,1e300]]})")));
        seen.updated = shapes_of(app);
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[0,0,10,10],[5,5,10,10]]})")));
        seen.overlapping = shapes_of(app);
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[]})")));
        seen.empty = shapes_of(app);
        seen.hidden = call(app, "pet_set_visible", Json::parse(R"({"visible":false})"));
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[{"x":100,"y":200,"width":50,"height":60}]})")));
        ASSERT_TRUE(call(app, "pet_set_visible", Json::parse(R"({"visible":true})")));
        seen.shown_again = shapes_of(app);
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

  auto run = wv::testing::run_steps(std::move(context), std::move(steps), [](wv::App& app) {
    app.handle().manage(std::make_shared<HitRects>());
    app.handle().manage(std::make_shared<FirstShow>());
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(*run, 0);

  ASSERT_FALSE(seen.bad_args);
  EXPECT_EQ(seen.bad_args.error(),
            "invalid args `rects` for command `pet_set_hit_rects`: invalid length 3, expected struct Rect with 4 elements");
  EXPECT_EQ(seen.kept_after_bad_args, 1u);
  // Xvfb composites nothing, so the window shows just what takes input. The
  // hidden window has its X window, so the areas stored while hidden hold.
  struct Case {
    std::string name;
    Shapes seen;
    Shape shape;
  } cases[] = {
      {"stored while hidden", seen.while_hidden, {{10, 20, 32, 41}}},
      {"first shown", seen.first_show, {{10, 20, 32, 41}}},
      {"beyond the window", seen.updated, {{0, 0, 360, 560}}},
      // The server keeps the union as bands of rectangles.
      {"overlapping", seen.overlapping, {{0, 0, 11, 5}, {0, 5, 16, 6}, {5, 11, 11, 5}}},
      {"none", seen.empty, {{0, 0, 1, 1}}},
      {"sent while hidden, shown again", seen.shown_again, {{100, 200, 51, 61}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.seen.input, c.shape);
    EXPECT_EQ(c.seen.shown, c.shape);
  }
  EXPECT_TRUE(seen.hidden);
  EXPECT_TRUE(seen.focus) << seen.focus.error();
  ASSERT_TRUE(seen.drag);
  EXPECT_TRUE(*seen.drag) << seen.drag->error();
  std::filesystem::remove_all(config_home);
}

// A compositing manager as the toolkit sees one: the owner of the screen's
// _NET_WM_CM_S selection, on a connection of its own. Closing the connection
// ends the ownership.
class CompositorStandIn {
 public:
  CompositorStandIn() : display_(XOpenDisplay(nullptr)) {
    int screen = DefaultScreen(display_);
    ::Window owner = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1, 1, 0, 0, 0);
    auto name = "_NET_WM_CM_S" + std::to_string(screen);
    XSetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False), owner, CurrentTime);
    XSync(display_, False);
  }
  ~CompositorStandIn() { XCloseDisplay(display_); }
  CompositorStandIn(const CompositorStandIn&) = delete;
  CompositorStandIn& operator=(const CompositorStandIn&) = delete;

 private:
  Display* display_;
};

TEST(PetWindow, ShowsOnlyItsHitAreasWhileNothingCompositesTheScreen) {
  wv::testing::TestDisplay display;
  auto config_home = std::filesystem::temp_directory_path() / ("overlay-shown-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_home);
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);

  const Shape whole{{0, 0, 360, 560}};
  const Shape first{{10, 20, 31, 41}};
  const Shape later{{100, 200, 51, 61}};
  constexpr auto patience = std::chrono::seconds{30};
  std::optional<CompositorStandIn> compositor;
  std::map<std::string, Shapes> seen;
  std::string failure;

  // A step that waits for the window to show `shown` (the toolkit hears of a
  // compositor through the X server), then records both shapes as `name`.
  auto showing = [&](std::string name, const Shape& shown) {
    auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [&, name, shown, since](wv::App& app) {
      if (!*since) *since = std::chrono::steady_clock::now();
      seen[name] = shapes_of(app);
      if (seen[name].shown == shown) return true;
      if (std::chrono::steady_clock::now() - **since < patience) return false;
      failure += name + ": gave up waiting; ";
      return true;
    };
  };

  wv::testing::Steps steps;
  steps
      .then_do([&](wv::App& app) {
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[10,20,30,40]]})")));
        ASSERT_TRUE(call(app, "pet_set_visible", Json::parse(R"({"visible":true})")));
      })
      .then(showing("not composited", first))
      .then_do([&](wv::App&) { compositor.emplace(); })
      .then(showing("composited", whole))
      .then_do([&](wv::App& app) {
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[100,200,50,60]]})")));
        seen["areas changed while composited"] = shapes_of(app);
        compositor.reset();
      })
      .then(showing("no longer composited", later))
      .then_do([&](wv::App& app) {
        ASSERT_TRUE(call(app, "pet_set_hit_rects", Json::parse(R"({"rects":[[10,20,30,40]]})")));
        seen["areas changed again"] = shapes_of(app);
      });

  auto context = frontend::native::application_context();
  context.assets_root = "/dev/brivane/overlay-test";
  auto run = wv::testing::run_steps(std::move(context), std::move(steps), [](wv::App& app) {
    app.handle().manage(std::make_shared<HitRects>());
    app.handle().manage(std::make_shared<FirstShow>());
  });
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(*run, 0);
  EXPECT_EQ(failure, "");

  // Input stays with the hit areas throughout; a compositor shows the window
  // whole, and without one only the areas show.
  struct Case {
    std::string name;
    Shape input;
    Shape shown;
  } cases[] = {
      {"not composited", first, first},
      {"composited", first, whole},
      {"areas changed while composited", later, whole},
      {"no longer composited", later, later},
      {"areas changed again", first, first},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seen[c.name].input, c.input);
    EXPECT_EQ(seen[c.name].shown, c.shown);
  }
  std::filesystem::remove_all(config_home);
}

// Where the X server had each toplevel whenever it mapped one and after,
// read from the root window's structure events on a connection of its own.
class MapWatch {
 public:
  using Point = std::pair<int, int>;

  MapWatch() : display_(XOpenDisplay(nullptr)) {
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
  }
  ~MapWatch() { XCloseDisplay(display_); }
  MapWatch(const MapWatch&) = delete;
  MapWatch& operator=(const MapWatch&) = delete;

  // The places of `window` from its first map on: where it was mapped, then
  // every move while it was mapped.
  std::vector<Point> places_of(::Window window) {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == CreateNotify) {
        at_[event.xcreatewindow.window] = {event.xcreatewindow.x, event.xcreatewindow.y};
      } else if (event.type == ConfigureNotify) {
        Point place{event.xconfigure.x, event.xconfigure.y};
        auto& seen = places_[event.xconfigure.window];
        if (mapped_[event.xconfigure.window] && place != at_[event.xconfigure.window]) seen.push_back(place);
        at_[event.xconfigure.window] = place;
      } else if (event.type == MapNotify) {
        mapped_[event.xmap.window] = true;
        places_[event.xmap.window].push_back(at_[event.xmap.window]);
      } else if (event.type == UnmapNotify) {
        mapped_[event.xunmap.window] = false;
      }
    }
    return places_[window];
  }

 private:
  Display* display_;
  std::map<::Window, Point> at_;
  std::map<::Window, bool> mapped_;
  std::map<::Window, std::vector<Point>> places_;
};

::Window pet_xid(wv::App& app) {
  ::Window xid = 0;
  (void)app.with_native(pet_label, [&](const wv::NativeView& native) {
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(native.window))) xid = gdk_x11_window_get_xid(window);
  });
  return xid;
}

TEST(PetWindow, FirstShowWaitsForThePageToPlaceIt) {
  wv::testing::TestDisplay display;
  auto config_home = std::filesystem::temp_directory_path() / ("overlay-first-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_home);
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);

  using Places = std::vector<MapWatch::Point>;
  constexpr std::chrono::milliseconds limit{1000};
  constexpr MapWatch::Point placed{300, 200};
  constexpr auto patience = std::chrono::seconds{60};
  const auto areas = Json::parse(R"({"rects":[[0,0,10,10]]})");
  const auto show = Json::parse(R"({"visible":true})");
  const auto hide = Json::parse(R"({"visible":false})");
  // What the page does, in order, from the setup hook on; each returns true
  // once it may go on to the next.
  using Act = std::function<bool(wv::App&)>;
  Act send_areas = [&](wv::App& app) { return bool(call(app, "pet_set_hit_rects", areas)); };
  Act ask_show = [&](wv::App& app) { return bool(call(app, "pet_set_visible", show)); };
  Act ask_hide = [&](wv::App& app) { return bool(call(app, "pet_set_visible", hide)); };
  Act place = [&](wv::App& app) { return bool(app.set_position(pet_label, placed.first, placed.second)); };

  struct Case {
    std::string name;
    std::vector<Act> acts;
    bool shown;             // mapped in the end
    Places places;          // where it was mapped and then moved to
    bool after_the_limit;   // not mapped before the limit had passed
  } cases[] = {
      {"shown, then placed and the areas sent", {ask_show, place, send_areas}, true, {placed}, false},
      {"placed and the areas sent, then shown", {place, send_areas, ask_show}, true, {placed}, false},
      {"placed, shown and no areas ever", {place, ask_show}, true, {placed}, true},
      {"shown and hidden again before the areas", {ask_show, ask_hide, place, send_areas}, false, {}, false},
      {"shown and hidden again, no areas", {ask_show, ask_hide}, false, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MapWatch watch;
    ::Window xid = 0;
    Places places;
    std::string failure;
    auto started = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::duration> mapped_after;

    wv::testing::Steps steps;
    for (const auto& act : c.acts) steps.then(act);
    steps.then([&](wv::App& app) {
      xid = pet_xid(app);
      places = watch.places_of(xid);
      auto waited = std::chrono::steady_clock::now() - started;
      if (!places.empty() && !mapped_after) mapped_after = waited;
      if (waited > patience) failure = "gave up waiting";
      // Unshown, it must still be unmapped well past the limit.
      return c.shown ? !places.empty() || !failure.empty() : waited > 2 * limit;
    });

    auto context = frontend::native::application_context();
    context.assets_root = "/dev/brivane/overlay-test";
    auto run = wv::testing::run_steps(std::move(context), std::move(steps), [&](wv::App& app) {
      app.handle().manage(std::make_shared<HitRects>());
      app.handle().manage(std::make_shared<FirstShow>(limit));
      started = std::chrono::steady_clock::now();
    });
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(*run, 0);
    EXPECT_EQ(failure, "");
    EXPECT_NE(xid, 0u);
    EXPECT_EQ(places, c.places);
    if (mapped_after) EXPECT_EQ(*mapped_after >= limit, c.after_the_limit);
  }
  std::filesystem::remove_all(config_home);
}

}  // namespace
}  // namespace overlay

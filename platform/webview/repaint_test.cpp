// A window whose page is covered in part by another X window and uncovered
// again shows the page there once more, not the window's background. Read
// back from the X screen: there is no compositor, so what the server holds is
// what the user sees.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "platform/webview/app.hpp"
#include "platform/webview/detail/gobject.hpp"
#include "platform/webview/detail/native.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"

namespace platform::webview {
namespace {

using testing::run_script;
using testing::ScriptResult;
using testing::Step;
using testing::Steps;

constexpr auto patience = std::chrono::seconds{60};
constexpr Rgba page_colour{0x20, 0x90, 0xe0, 0xff};
// Distinct from the page, so a part left to the window's background shows.
constexpr Rgba window_colour{0xff, 0x00, 0xff, 0xff};
constexpr Size window_size{400, 300};

// The page becomes one flat colour, drawn before the script answers.
const std::string flat_page = R"JS(
  document.documentElement.replaceChildren();
  document.documentElement.style.background = 'rgb()JS" +
                              std::to_string(page_colour.r) + "," + std::to_string(page_colour.g) + "," +
                              std::to_string(page_colour.b) + R"JS()';
  await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  return 'flat';
)JS";

struct Area {
  int x = 0, y = 0, width = 0, height = 0;
};

// The window's area on the screen, in logical pixels.
Area window_area(App& app) {
  Area area;
  (void)app.with_native("main", [&](const NativeView& native) {
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(native.window));
    if (!window) return;
    gdk_window_get_origin(window, &area.x, &area.y);
    area.width = gdk_window_get_width(window);
    area.height = gdk_window_get_height(window);
  });
  return area;
}

// How many pixels of `area` on the screen are not `colour`.
long pixels_unlike(const Area& area, Rgba colour) {
  GdkWindow* root = gdk_get_default_root_window();
  if (getenv("REPAINT_DEBUG")) { static int n = 0; auto whole = gdk_pixbuf_get_from_window(root, 0, 0, 700, 500); auto name = "/tmp/repaint-" + std::to_string(n++) + ".png"; gdk_pixbuf_save(whole, name.c_str(), "png", nullptr, nullptr); g_object_unref(whole); }
  auto image = detail::GPtr<GdkPixbuf>::adopt(gdk_pixbuf_get_from_window(root, area.x, area.y, area.width, area.height));
  if (!image) return static_cast<long>(area.width) * area.height;
  const int channels = gdk_pixbuf_get_n_channels(image.get());
  const int stride = gdk_pixbuf_get_rowstride(image.get());
  const guchar* pixels = gdk_pixbuf_read_pixels(image.get());
  long unlike = 0;
  for (int y = 0; y < area.height; ++y) {
    for (int x = 0; x < area.width; ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] != colour.r || p[1] != colour.g || p[2] != colour.b) ++unlike;
    }
  }
  return unlike;
}

// A plain X window of another colour laid over part of the screen, as another
// application's window would be; the window manager has no say over it.
class Cover {
 public:
  explicit Cover(const Area& area) : display_(gdk_x11_get_default_xdisplay()) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = BlackPixel(display_, DefaultScreen(display_));
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), area.x, area.y, area.width, area.height, 0,
                            CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel,
                            &attributes);
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~Cover() {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  Cover(const Cover&) = delete;
  Cover& operator=(const Cover&) = delete;

 private:
  Display* display_;
  Window window_;
};

TEST(Repaint, AnUncoveredPartShowsThePageAgain) {
  testing::TestDisplay display;
  auto config_home = std::filesystem::temp_directory_path() / ("repaint-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(config_home);
  ::setenv("XDG_CONFIG_HOME", config_home.c_str(), 1);

  Context context;
  context.product = Product{"Repaint test", "0.0.1", "", "dev.brivane.repaint-test", "repaint-test"};
  WindowDecl main;
  main.label = "main";
  main.page = "index.html";
  main.title = "Repaint test";
  main.inner_size = window_size;
  main.resizable = false;
  main.decorations = false;
  main.background = window_colour;
  context.windows = {main};
  context.assets_root = "/dev/brivane/repaint-test";  // nothing there: the script draws the page

  std::string failure;
  auto deadline = std::chrono::steady_clock::now() + patience;
  auto late = [&](const std::string& what) {
    if (failure.empty() && std::chrono::steady_clock::now() > deadline) failure = "gave up waiting for " + what;
    return !failure.empty();
  };
  Area window;
  Area covered;
  long left_unlike = -1;
  std::unique_ptr<Cover> cover;
  auto result = std::make_shared<ScriptResult>();
  // Until `area` shows only `colour`.
  auto shows = [&](std::function<Area()> area, Rgba colour, const std::string& what) -> Step {
    return [&, area, colour, what](App&) {
      left_unlike = pixels_unlike(area(), colour);
      return left_unlike == 0 || late(what);
    };
  };

  Steps steps;
  steps.then([&, asked = false](App& app) mutable {
         if (!asked) {
           run_script(app, "main", flat_page, result);
           asked = true;
         }
         if (!result->done) return late("the page");
         if (result->ok && result->text == "flat") return true;
         *result = {};
         asked = false;  // the page was still loading: it was replaced
         return late("the page");
       })
      .then_do([&](App& app) { window = window_area(app); })
      .then(shows([&] { return window; }, page_colour, "the page drawn"))
      // The right half, past the middle, goes under the cover and back.
      .then_do([&](App&) {
        covered = Area{window.x + window.width / 3, window.y + window.height / 4, window.width * 2 / 3,
                       window.height / 2};
        cover = std::make_unique<Cover>(covered);
      })
      .then(shows([&] { return covered; }, Rgba{0, 0, 0, 0xff}, "the cover drawn"))
      .then_do([&](App&) { cover.reset(); })
      .then(shows([&] { return window; }, page_colour, "the uncovered part drawn"));

  auto run = testing::run_steps(std::move(context), std::move(steps));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(*run, 0);

  EXPECT_EQ(failure, "");
  EXPECT_EQ(left_unlike, 0) << "pixels of the window that do not show the page";
  std::filesystem::remove_all(config_home);
}

}  // namespace
}  // namespace platform::webview

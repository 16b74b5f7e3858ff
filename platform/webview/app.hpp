// The desktop application over GTK 3 and WebKitGTK: windows built from
// declarations, labelled web views (the app's own pages and child web views for
// browser tabs), the page bridge `window.__BRIVANE__`, native-to-page events,
// the embedded asset scheme and the built-in window, dialog, opener, event and
// app commands with their per-window grants (see facility.hpp).
//
// Threads: everything here runs on the GUI thread (the one that called
// `AppBuilder::build`), except `post_to_app`, which any thread may call, and
// the `AppHandle` (app_handle.hpp), which is thread-agnostic. No GTK or WebKit
// type appears in this header; GTK-level helpers reach the native objects
// through `App::with_native` and detail/native.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "platform/json/json.hpp"
#include "platform/webview/app_handle.hpp"

namespace platform::webview {

struct Rgba { std::uint8_t r = 0, g = 0, b = 0, a = 0xff; };
struct Size { int width = 0; int height = 0; };

// Every window setting the application declares. Sizes are logical pixels.
struct WindowDecl {
  std::string label;
  std::string page;   // asset path of the window's page, e.g. "index.html"
  std::string title;
  Size inner_size{800, 600};
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool transparent = false;            // RGBA visual, page drawn over nothing
  std::optional<Rgba> background;      // none: the toolkit's default
  bool always_on_top = false;
  bool all_workspaces = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool visible = true;
  bool focused = true;
  bool focusable = true;
  bool background_throttling = false;  // false: hidden pages keep their timers
  // The label of a window created before this one whose page goes first: this
  // window's page starts loading once that page has loaded and drawn its
  // first frame, so the two pages do not compete for the machine while the
  // first one comes up. Empty, or no such window: the page loads at once.
  std::string load_after;
};

struct Product {
  std::string name;
  std::string version;
  std::string description;
  std::string identifier;    // reverse-domain; names the per-user config folder
  std::string package_name;  // names the installed resource folder
};

// The compiled-in declaration the application is built from.
struct Context {
  Product product;
  std::vector<WindowDecl> windows;
  std::string csp;                     // sent with every HTML page of the asset scheme
  // Built-in commands each window label may call (facility.hpp names them).
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> grants;
  std::vector<std::string> opener_scope;  // patterns like "https://*"
  std::string assets_root;             // GResource folder holding the built front end
  std::span<const std::uint8_t> icon_rgba;  // square RGBA window icon
  int icon_size = 0;
};

// One page call of a command that is not built in.
struct Invocation {
  std::string label;   // the calling web view
  std::string name;    // the command name as sent
  json::Json args;     // the argument object
  Responder responder;
};

// Returns false when the name is not one of the program's commands; the layer
// then answers "Command {name} not found". When it returns true it has
// answered, or will answer through `responder`.
using CommandHandler = std::function<bool(Invocation)>;

enum class WindowEventKind { close_requested, moved, resized, focused, blurred, destroyed };

struct WindowEvent {
  WindowEventKind kind;
  std::string label;
  int x = 0, y = 0;            // moved: outer position in physical pixels
  int width = 0, height = 0;   // resized: inner size in physical pixels
};

enum class RunEventKind { ready, exit_requested, exit };

struct RunEvent {
  RunEventKind kind;
  int code = 0;
};

class App;

using SetupHook = std::function<tl::expected<void, std::string>(App&)>;
using WindowEventHandler = std::function<void(App&, const WindowEvent&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;

enum class PageLoad { started, finished, idle };

// A child web view inside a window's overlay (the browser tabs). It has no
// bridge: anything its pages send is answered "Pages can't call the app.", it
// never loads the asset scheme and native events never reach it.
struct ChildViewDecl {
  std::string label;  // "browser-<id>"
  std::string url;    // start address
  // Allows or refuses each navigation request (main frame and subframes).
  std::function<bool(std::string_view url)> on_navigation;
  // A page asked for a new window; the window is always refused, this only
  // learns the address.
  std::function<void(std::string_view url)> on_new_window;
  // A load of the main frame started, WebKit reported a load's end (which
  // can be the late end of the page being left), or the view has nothing
  // loading at all; with the address the view reports.
  std::function<void(PageLoad event, std::string_view url)> on_page_load;
  std::function<void(std::string_view title)> on_title;
};

// A rectangle in a view's logical pixels.
struct Bounds { double x = 0, y = 0, width = 0, height = 0; };
struct IntRect { int x = 0, y = 0, width = 0, height = 0; };

struct NativeView;  // detail/native.hpp

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the GUI loop until `exit`; returns the exit code after the run-event
  // handler saw the final exit. A requested restart has been started by then.
  int run();

  AppHandle handle() const;
  const Context& context() const;

  // Windows, by label. Each fails with "window `{label}` not found" when gone.
  bool has_window(std::string_view label) const;
  tl::expected<void, std::string> show(std::string_view label);
  tl::expected<void, std::string> hide(std::string_view label);
  tl::expected<void, std::string> unminimize(std::string_view label);
  tl::expected<void, std::string> set_focus(std::string_view label);
  tl::expected<void, std::string> set_always_on_top(std::string_view label, bool on);
  tl::expected<void, std::string> set_position(std::string_view label, int x, int y);  // physical
  tl::expected<void, std::string> begin_move_drag(std::string_view label);
  // Asks the desktop to draw the user's eye to the window (the informational
  // kind: GTK 3's urgency hint), until the window next takes the focus.
  tl::expected<void, std::string> request_attention(std::string_view label);
  // Pointer input reaches the window only inside the union of `rects`
  // (logical pixels); outside it goes to the windows below.
  tl::expected<void, std::string> set_input_shape(std::string_view label, const std::vector<IntRect>& rects);
  // While no compositor draws the screen, a transparent window shows only the
  // union of `rects` (logical pixels): the X server would show the rest of it
  // opaque black. Under a compositor the window shows whole; it follows the
  // screen as compositing starts and stops.
  tl::expected<void, std::string> set_uncomposited_shape(std::string_view label, std::vector<IntRect> rects);
  // The window's size in logical pixels (its declared size until it is shown).
  tl::expected<Size, std::string> inner_size(std::string_view label) const;

  // Web views, by label (an app window's view has the window's label).
  bool has_view(std::string_view label) const;
  std::vector<std::string> view_labels() const;
  tl::expected<void, std::string> add_child_view(std::string_view window_label, ChildViewDecl decl);
  tl::expected<void, std::string> show_view(std::string_view label);
  tl::expected<void, std::string> hide_view(std::string_view label);
  tl::expected<void, std::string> close_view(std::string_view label);
  // Places a child view over its window's page: margins and size request.
  tl::expected<void, std::string> set_view_bounds(std::string_view label, const Bounds& bounds);
  tl::expected<void, std::string> load_url(std::string_view label, std::string_view url);
  tl::expected<void, std::string> reload(std::string_view label);
  // Runs a script without waiting for or reading its result.
  tl::expected<void, std::string> evaluate_script(std::string_view label, std::string_view script);
  std::optional<std::string> current_url(std::string_view label) const;

  // Runs `work` with the GTK objects of a view (see detail/native.hpp).
  tl::expected<void, std::string> with_native(std::string_view label, const std::function<void(const NativeView&)>& work);

  void exit(int code);
  void request_restart();

  struct Impl;
  explicit App(std::unique_ptr<Impl> impl);
  Impl& impl() noexcept { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

class AppBuilder {
 public:
  AppBuilder& setup(SetupHook hook);
  AppBuilder& on_command(CommandHandler handler);
  AppBuilder& on_window_event(WindowEventHandler handler);
  AppBuilder& on_run_event(RunEventHandler handler);
  // The process's command line: `--automation` together with the environment
  // variable BRIVANE_AUTOMATION=1 hands the app windows' views to a WebDriver
  // session: "main" first, then the others as further windows.
  AppBuilder& args(std::vector<std::string> argv);

  // Initialises GTK, creates every declared window (the setup hook runs once
  // the loop starts, before any page call is served). Fails with a text when
  // there is no display or a window cannot be built.
  tl::expected<std::unique_ptr<App>, std::string> build(Context context);

 private:
  SetupHook setup_;
  CommandHandler command_;
  WindowEventHandler window_event_;
  RunEventHandler run_event_;
  std::vector<std::string> argv_;
};

// Runs `work` on the GUI thread with the running application, later (never
// inline). Fails with "the application is not running" when it has exited.
tl::expected<void, std::string> post_to_app(const AppHandle& handle, std::function<void(App&)> work);

// On the GUI thread: the running application of `handle`, or null (a
// detached handle, or after the run). Synchronous commands reach their views
// through it.
App* running_app(const AppHandle& handle);

// The margins and size request a child view gets for `bounds`: each number
// rounded (halves away from zero), margins within 0..32767 (not a number: 0),
// sizes within 1..32767 (not a number: 1).
IntRect placement_of(const Bounds& bounds);

// `$XDG_CONFIG_HOME/<identifier>`, else `$HOME/.config/<identifier>`.
std::string config_dir_for(std::string_view identifier);

// The resource folder of an executable at `executable`: inside an AppImage
// ($APPDIR) `$APPDIR/usr/lib/<package>`, else `<prefix>/lib/<package>` beside
// its bin folder when that exists, else the executable's own folder.
std::string resource_dir_from(std::string_view executable, std::optional<std::string_view> appdir,
                              std::string_view package_name);
// The same for the running process; none when /proc/self/exe cannot be read.
std::optional<std::string> running_resource_dir(std::string_view package_name);

}  // namespace platform::webview

#include "frontend/native/overlay.hpp"

#include <cassert>
#include <memory>
#include <utility>

#include <glib.h>

#include "platform/runtime/gui.hpp"

namespace overlay {

namespace wv = platform::webview;
using app::Args;
using app::CommandResult;
using app::Context;

namespace {

constexpr const char* pet_missing = "the pet window is missing";
constexpr const char* main_missing = "the main window is missing";

template <class T>
std::shared_ptr<T> state_of(const Context& context) {
  auto stored = context.app.state<T>();
  assert(stored && "the setup step creates the pet window's state");
  return stored;
}

CommandResult set_hit_rects_command(const Args& args, const Context& context) {
  auto rects = args.get<std::vector<Rect>>("rects");
  if (!rects) return tl::unexpected(rects.error());
  auto* app = wv::running_app(context.app);
  auto stored = state_of<HitRects>(context);
  if (app) {
    pet_set_hit_rects(*app, *stored, *state_of<FirstShow>(context), std::move(*rects));
  } else {
    stored->replace(std::move(*rects));
  }
  return nullptr;
}

CommandResult set_visible_command(const Args& args, const Context& context) {
  auto visible = args.get<bool>("visible");
  if (!visible) return tl::unexpected(visible.error());
  auto* app = wv::running_app(context.app);
  if (!app) return tl::unexpected(std::string{pet_missing});
  auto done = pet_set_visible(*app, *state_of<HitRects>(context), *state_of<FirstShow>(context), *visible);
  if (!done) return tl::unexpected(done.error());
  return nullptr;
}

CommandResult focus_main_command(const Args&, const Context& context) {
  auto* app = wv::running_app(context.app);
  if (!app) return tl::unexpected(std::string{main_missing});
  auto done = pet_focus_main(*app);
  if (!done) return tl::unexpected(done.error());
  return nullptr;
}

// The window system moves the window as a press on a title bar would; the
// move goes on after the answer and reports no final position.
asio::awaitable<CommandResult> drag_command(Args, Context context) {
  auto begin_move = [handle = context.app]() -> CommandResult {
    auto* app = wv::running_app(handle);
    if (!app || !app->has_window(pet_label)) return tl::unexpected(std::string{pet_missing});
    auto posted = wv::post_to_app(handle, [](wv::App& app) { (void)app.begin_move_drag(pet_label); });
    if (!posted) return tl::unexpected(posted.error());
    return nullptr;
  };
  co_return co_await platform::runtime::on_gui(std::move(begin_move));
}

tl::expected<void, std::string> show_pet(wv::App& app, const HitRects& hit_rects) {
  if (auto shown = app.show(pet_label); !shown) return shown;
  // A window shown again gets back the shape of its last areas; a window
  // shown for the first time gets the shape of areas stored while hidden.
  apply_input_shape(app, hit_rects.copy());
  return app.set_always_on_top(pet_label, true);
}

}  // namespace

struct FirstShow::Limit {
  FirstShow* first_show;  // its destructor removes the timer
  wv::AppHandle app;

  static gboolean on_limit(gpointer data) noexcept {
    auto* limit = static_cast<Limit*>(data);
    auto& first_show = *limit->first_show;
    first_show.timer_ = 0;
    if (!std::exchange(first_show.waiting_, false)) return G_SOURCE_REMOVE;
    auto* app = wv::running_app(limit->app);
    auto hit_rects = limit->app.state<HitRects>();
    if (!app || !hit_rects || !app->has_window(pet_label)) return G_SOURCE_REMOVE;
    try {
      (void)show_pet(*app, *hit_rects);
    } catch (...) {
      g_warning("showing the pet window failed");
    }
    return G_SOURCE_REMOVE;
  }
  static void drop(gpointer data) noexcept { delete static_cast<Limit*>(data); }
};

FirstShow::~FirstShow() { stop_timer(); }

bool FirstShow::areas_arrived() {
  assert(platform::runtime::on_gui_thread());
  areas_seen_ = true;
  stop_timer();
  return std::exchange(waiting_, false);
}

bool FirstShow::show_now(const wv::AppHandle& app) {
  assert(platform::runtime::on_gui_thread());
  if (areas_seen_) return true;
  waiting_ = true;
  if (!timer_) {
    timer_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit_.count()), &Limit::on_limit,
                                new Limit{this, app}, &Limit::drop);
  }
  return false;
}

void FirstShow::cancel() {
  waiting_ = false;
  stop_timer();
}

void FirstShow::stop_timer() {
  if (timer_) g_source_remove(std::exchange(timer_, 0));
}

void apply_input_shape(wv::App& app, std::vector<Rect> rects) {
  assert(platform::runtime::on_gui_thread());
  if (!app.has_window(pet_label)) return;
  auto size = app.inner_size(pet_label);
  if (!size) return;
  std::vector<wv::IntRect> shape;
  for (const auto& r : input_shape(rects, size->width, size->height)) {
    shape.push_back(wv::IntRect{r.x, r.y, r.width, r.height});
  }
  (void)app.set_input_shape(pet_label, shape);
  // The page draws nothing outside its hit areas.
  (void)app.set_uncomposited_shape(pet_label, std::move(shape));
}

void pet_set_hit_rects(wv::App& app, HitRects& hit_rects, FirstShow& first_show, std::vector<Rect> rects) {
  apply_input_shape(app, rects);
  hit_rects.replace(std::move(rects));
  if (first_show.areas_arrived() && app.has_window(pet_label)) (void)show_pet(app, hit_rects);
}

tl::expected<void, std::string> pet_set_visible(wv::App& app, const HitRects& hit_rects, FirstShow& first_show,
                                                bool visible) {
  if (!app.has_window(pet_label)) return tl::unexpected(std::string{pet_missing});
  if (!visible) {
    first_show.cancel();
    return app.hide(pet_label);
  }
  if (!first_show.show_now(app.handle())) return {};
  return show_pet(app, hit_rects);
}

tl::expected<void, std::string> pet_focus_main(wv::App& app) {
  if (!app.has_window(main_label)) return tl::unexpected(std::string{main_missing});
  (void)app.unminimize(main_label);
  if (auto shown = app.show(main_label); !shown) return shown;
  return app.set_focus(main_label);
}

app::Commands pet_commands() {
  return {
      {"pet_set_hit_rects", app::SyncBody{set_hit_rects_command}},
      {"pet_set_visible", app::SyncBody{set_visible_command}},
      {"pet_focus_main", app::SyncBody{focus_main_command}},
      {"pet_drag", app::AsyncBody{drag_command}},
  };
}

}  // namespace overlay

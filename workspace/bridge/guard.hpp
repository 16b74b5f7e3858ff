// The desktop application's answer to the Wayland back end's own-window
// questions, asked over the bridge before each click, drag, scroll, typing or
// key press: is the window under the pointer ("point"), or the focused window
// ("focus"), one of ours? Every doubt answers true, so the back end, which
// refuses on true, fails closed. The checks run on the GUI thread; the waiting
// happens on a thread of the runtime's blocking pool, never on the GUI thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <tl/expected.hpp>

#include "platform/webview/app_handle.hpp"

namespace computer_wayland {

// Posts the check to the GUI thread and waits for it at most 2 s; the error
// text says why no answer came (the loop is gone, or it was too busy).
// Blocks the calling thread: never call it on the GUI thread.
tl::expected<bool, std::string> app_guard(const platform::webview::AppHandle& app, std::string kind);

// The same over any road to the GUI thread (tests use a bare GLib loop).
using GuiPost = std::function<tl::expected<void, std::string>(std::function<void()>)>;
tl::expected<bool, std::string> guard_through(const GuiPost& post, std::string kind,
                                              std::chrono::steady_clock::duration limit = std::chrono::seconds{2});

// GUI thread only. True when the pointer is over one of our windows, or when
// there is no display, seat or pointer to ask.
bool pointer_on_app();
// GUI thread only. True when one of our toplevel windows is active or one of
// our popups (menus, tooltips) is shown.
bool focus_on_app();

}  // namespace computer_wayland

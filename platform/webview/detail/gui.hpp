// The layer reaches the GUI thread through the runtime's one road onto it, so
// page answers, events and everyone else's GUI work share one FIFO order.
#pragma once

#include "platform/runtime/gui.hpp"

namespace platform::webview::detail {

using runtime::mark_gui_thread;
using runtime::on_gui_thread;
using runtime::post_to_gui;

}  // namespace platform::webview::detail

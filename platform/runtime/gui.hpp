// The one road onto the GUI thread. GTK and WebKit are touched only there.
// `post_to_gui` queues a function on the GLib default main context, drained by
// a source of its own: it always runs later (never inline, even when called on
// the GUI thread), and functions run in the order they were posted, whichever
// thread posted them. An exception escaping a posted function is logged as
// "task gui failed: ..." and goes no further (never into GLib's C frames).
#pragma once

#include <asio.hpp>
#include <functional>
#include <type_traits>

namespace platform::runtime {

// Called once on the thread that runs the GLib main loop, before anything posts.
void mark_gui_thread() noexcept;
bool on_gui_thread() noexcept;

void post_to_gui(std::function<void()> work);

// Runs `work` on the GUI thread and resumes the awaiting task (on its own
// executor) with the result; an exception from `work` is rethrown in the task.
// Not cancellable: once queued, `work` runs.
template <class F>
auto on_gui(F work) -> asio::awaitable<std::invoke_result_t<F>>;

}  // namespace platform::runtime

#include "platform/runtime/detail/gui_impl.hpp"

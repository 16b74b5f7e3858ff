#include "platform/runtime/gui.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {
namespace {

std::atomic<std::thread::id> gui_thread{};

// One queue and at most one attached source: FIFO order across posting
// threads comes from the queue, not from GLib's ordering of separate sources.
struct GuiQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool source_attached = false;
};

GuiQueue& queue() {
  static auto* q = new GuiQueue;  // never destroyed: posts may come during exit
  return *q;
}

gboolean drain(gpointer) noexcept {
  auto& q = queue();
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(q.mutex);
    batch.swap(q.items);
  }
  // Work posted while this batch runs lands in the fresh queue and runs on the
  // next dispatch, after the batch, so nothing runs inline.
  for (auto& work : batch) {
    try {
      work();
    } catch (...) {
      log_task_failure("gui", std::current_exception());
    }
  }
  std::lock_guard lock(q.mutex);
  if (!q.items.empty()) return G_SOURCE_CONTINUE;
  q.source_attached = false;
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_gui_thread() noexcept { gui_thread.store(std::this_thread::get_id()); }

bool on_gui_thread() noexcept { return gui_thread.load() == std::this_thread::get_id(); }

void post_to_gui(std::function<void()> work) {
  auto& q = queue();
  std::lock_guard lock(q.mutex);
  q.items.push_back(std::move(work));
  if (q.source_attached) return;
  q.source_attached = true;
  GSource* source = g_idle_source_new();
  // Default priority: competes fairly with input and redraw instead of
  // waiting for the loop to go idle.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, drain, nullptr, nullptr);
  g_source_attach(source, nullptr);  // the default main context; wakes it up
  g_source_unref(source);
}

}  // namespace platform::runtime

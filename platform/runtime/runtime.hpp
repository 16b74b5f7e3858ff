// The asynchronous runtime: an Asio io_context run by worker threads, a separate
// blocking pool for work that may block (file-system walks, portal calls, child
// waits that are not asynchronous), and `spawn` for C++20 coroutine tasks whose
// failures are always logged. GTK is never touched from here: see gui.hpp.
//
// Thread use: any thread may spawn tasks or call `shutdown`; `blocking` is
// awaited from a task. Other pieces of this folder: gui.hpp (the road to the
// GUI thread), sync.hpp (mutex, broadcast, one-shot), timeout.hpp,
// child_process.hpp and line_reader.hpp.
#pragma once

#include <asio.hpp>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace platform::runtime {

// Writes "task {name} failed: {what}" to standard error for an exception that
// reached the root of a task; nothing for a clean end.
void log_task_failure(std::string_view name, std::exception_ptr error) noexcept;

class Runtime {
 public:
  // `workers` threads run the io_context; `blocking` threads run the blocking pool.
  explicit Runtime(unsigned workers = 0 /* 0: max(2, cores) */, unsigned blocking = 4);
  ~Runtime();  // same as shutdown()
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& io() noexcept;
  // A fresh strand of the io_context on every call. A task started on it, and
  // the branches of every race (`a || b`) inside it, never run at the same
  // time: Asio's cancellation slots are not thread-safe, so a timer winning on
  // one worker while the loser starts its next wait on another would corrupt
  // them. Objects that keep an executor for their own tasks share theirs.
  asio::any_io_executor executor();

  // Starts a task on a strand of its own (see `executor`); an exception
  // escaping it is logged under `name`, never lost.
  template <class T>
  void spawn(std::string name, asio::awaitable<T> task) {
    asio::co_spawn(executor(), std::move(task), failure_logger(std::move(name)));
  }

  // Starts the coroutine `make()` returns, keeping `make` alive until the task
  // ends. A capturing coroutine lambda must come this way: invoked in place,
  // its closure (which holds the captures) dies before the task's body runs.
  template <class F>
    requires std::is_invocable_v<F&>
  void spawn(std::string name, F make) {
    asio::co_spawn(executor(), std::move(make), failure_logger(std::move(name)));
  }

  // Runs `work` on the blocking pool and resumes the awaiting task with its
  // result on the awaiting task's executor. Exceptions propagate to the awaiter.
  template <class F>
  auto blocking(F work) -> asio::awaitable<std::invoke_result_t<F>>;

  // Stops accepting work, stops the io_context and joins every thread. Idempotent.
  // Called from one of the runtime's own threads it does not join that thread,
  // and the runtime may then be destroyed there too: the io_context lives on
  // until that thread's handler has returned.
  void shutdown();

 private:
  static auto failure_logger(std::string name) {
    return [name = std::move(name)](std::exception_ptr e, auto&&...) { log_task_failure(name, e); };
  }

  std::shared_ptr<asio::io_context> io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
  std::mutex shutdown_mutex_;

 public:
  asio::thread_pool& blocking_pool() noexcept { return blocking_; }
};

}  // namespace platform::runtime

#include "platform/runtime/detail/runtime_impl.hpp"

#include "platform/runtime/runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <fmt/core.h>

namespace platform::runtime {

void log_task_failure(std::string_view name, std::exception_ptr error) noexcept {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    fmt::print(stderr, "task {} failed: {}\n", name, e.what());
  } catch (...) {
    fmt::print(stderr, "task {} failed: {}\n", name, "unknown exception");
  }
}

namespace {
unsigned worker_count(unsigned asked) {
  if (asked != 0) return asked;
  return std::max(2u, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(unsigned workers, unsigned blocking)
    : io_(std::make_shared<asio::io_context>()), guard_(asio::make_work_guard(*io_)), blocking_(std::max(1u, blocking)) {
  workers = worker_count(workers);
  threads_.reserve(workers);
  // Each worker shares the io_context: when the last owner of the runtime lets
  // go of it inside a handler, the context outlives that handler and goes with
  // the worker's last reference, once its run has returned.
  for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([io = io_] { io->run(); });
}

Runtime::~Runtime() { shutdown(); }

asio::io_context& Runtime::io() noexcept { return *io_; }

asio::any_io_executor Runtime::executor() { return asio::make_strand(*io_); }

void Runtime::shutdown() {
  std::lock_guard lock(shutdown_mutex_);
  if (stopped_) return;
  stopped_ = true;
  guard_.reset();
  io_->stop();
  blocking_.stop();
  const auto self = std::this_thread::get_id();
  for (auto& t : threads_) {
    if (t.get_id() == self)
      t.detach();  // a worker asked for the end; it returns once its handler does
    else if (t.joinable())
      t.join();
  }
  blocking_.join();
}

}  // namespace platform::runtime

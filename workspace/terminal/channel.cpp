#include "workspace/terminal/channel.hpp"

#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "workspace/terminal/spawn.hpp"

namespace workspace::terminal {

Channel::Channel(Fd master) : master_(std::move(master)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Channel::wake() {
  const std::uint64_t one = 1;
  ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
  (void)ignored;
}

void Channel::clear_wake() {
  std::uint64_t count;
  ssize_t ignored = ::read(wake_.get(), &count, sizeof count);
  (void)ignored;
}

void Channel::request_stop() {
  stop_.store(true, std::memory_order_release);
  wake();
}

tl::expected<void, std::string> Channel::write(std::string_view data) { return send(data, false); }

tl::expected<void, std::string> Channel::reply(std::string_view data) { return send(data, true); }

tl::expected<void, std::string> Channel::send(std::string_view data, bool is_reply) {
  if (data.empty()) return {};
  std::lock_guard lock{writer_lock_};
  if (sent_ < queue_.size()) {
    if (is_reply) {
      if (reply_bytes_ > reply_backlog) return {};
      replies_.emplace_back(queue_.size() + data.size(), data.size());
      reply_bytes_ += data.size();
    }
    queue_.append(data);
    return {};
  }
  while (!data.empty()) {
    const ssize_t n = ::write(master_.get(), data.data(), data.size());
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    return tl::unexpected(error_text(n < 0 ? errno : EIO));
  }
  if (data.empty()) return {};
  queue_.assign(data);
  sent_ = 0;
  replies_.clear();
  reply_bytes_ = 0;
  if (is_reply) {
    replies_.emplace_back(data.size(), data.size());
    reply_bytes_ += data.size();
  }
  queued_.store(true, std::memory_order_release);
  wake();  // the reader may be asleep without asking for room
  return {};
}

void Channel::drain() {
  std::lock_guard lock{writer_lock_};
  while (sent_ < queue_.size()) {
    const ssize_t n = ::write(master_.get(), queue_.data() + sent_, queue_.size() - sent_);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      forget_sent_replies();
      // Keep the queue from carrying a long sent prefix while more keeps coming.
      if (sent_ > queue_.size() / 2) {
        queue_.erase(0, sent_);
        for (auto& reply : replies_) reply.first -= sent_;
        sent_ = 0;
      }
      return;
    }
    // The terminal refuses input for good (its programs are gone): nobody is
    // left to read what is queued.
    break;
  }
  queue_.clear();
  queue_.shrink_to_fit();
  sent_ = 0;
  replies_.clear();
  reply_bytes_ = 0;
  queued_.store(false, std::memory_order_release);
}

void Channel::forget_sent_replies() {
  while (!replies_.empty() && replies_.front().first <= sent_) {
    reply_bytes_ -= replies_.front().second;
    replies_.pop_front();
  }
}

std::size_t Channel::queued_bytes() {
  std::lock_guard lock{writer_lock_};
  return queue_.size() - sent_;
}

tl::expected<void, std::string> Channel::resize(std::uint16_t rows, std::uint16_t cols) {
  winsize size{};
  size.ws_row = rows;
  size.ws_col = cols;
  if (::ioctl(master_.get(), TIOCSWINSZ, &size) < 0) return tl::unexpected(error_text(errno));
  return {};
}

}  // namespace workspace::terminal

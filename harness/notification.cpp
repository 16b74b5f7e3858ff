#include "harness/notification.hpp"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace harness {

namespace json = platform::json;

struct NotificationParams::Shared {
  std::atomic<std::size_t> references{1};
  std::once_flag parsed;
  json::Json value;
  std::size_t size = 0;      // of the text right after this header
  std::size_t capacity = 0;  // room for text allocated after it

  std::string_view text() const { return {reinterpret_cast<const char*>(this + 1), size}; }

  // A fresh header in `memory`, which has room for `capacity` bytes of text.
  static Shared* make_in(void* memory, std::size_t capacity, std::string_view text) {
    auto* shared = new (memory) Shared;
    shared->capacity = capacity;
    shared->size = text.size();
    if (!text.empty()) std::memcpy(reinterpret_cast<char*>(shared + 1), text.data(), text.size());
    return shared;
  }
  static Shared* make(std::string_view text) {
    return make_in(::operator new(sizeof(Shared) + text.size()), text.size(), text);
  }
  static void destroy(Shared* shared) noexcept {
    shared->~Shared();
    ::operator delete(static_cast<void*>(shared));
  }
};

NotificationParams::NotificationParams(json::Json value) {
  shared_ = Shared::make({});
  shared_->value = std::move(value);
  std::call_once(shared_->parsed, [] {});
}

NotificationParams NotificationParams::from_text(std::string_view text) {
  NotificationParams params;
  params.shared_ = Shared::make(text);
  return params;
}

void NotificationParams::assign_text(std::string_view text) {
  if (text.empty()) {
    release();
    return;
  }
  // Only ours (no copy anywhere, so none can appear): the block is reused.
  if (shared_ && shared_->references.load(std::memory_order_acquire) == 1 && shared_->capacity >= text.size()) {
    const std::size_t capacity = shared_->capacity;
    void* memory = shared_;
    shared_->~Shared();
    shared_ = Shared::make_in(memory, capacity, text);
    return;
  }
  // Some room to spare, so that the next text, a little longer, fits too.
  const std::size_t capacity = (text.size() + 63) / 64 * 64;
  NotificationParams fresh;
  fresh.shared_ = Shared::make_in(::operator new(sizeof(Shared) + capacity), capacity, text);
  *this = std::move(fresh);
}

NotificationParams::NotificationParams(const NotificationParams& other) noexcept : shared_(other.shared_) {
  if (shared_) shared_->references.fetch_add(1, std::memory_order_relaxed);
}

NotificationParams& NotificationParams::operator=(const NotificationParams& other) noexcept {
  if (other.shared_) other.shared_->references.fetch_add(1, std::memory_order_relaxed);
  release();
  shared_ = other.shared_;
  return *this;
}

NotificationParams& NotificationParams::operator=(NotificationParams&& other) noexcept {
  if (this != &other) {
    release();
    shared_ = std::exchange(other.shared_, nullptr);
  }
  return *this;
}

void NotificationParams::release() noexcept {
  if (!shared_) return;
  // The last owner sees every other owner's reads and writes before it frees.
  if (shared_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) Shared::destroy(shared_);
  shared_ = nullptr;
}

const json::Json& NotificationParams::value() const {
  static const json::Json null;
  if (!shared_) return null;
  std::call_once(shared_->parsed, [this] {
    // The text was checked when it arrived; a failure here would leave null.
    if (auto parsed = json::parse(shared_->text())) shared_->value = std::move(*parsed);
  });
  return shared_->value;
}

}  // namespace harness

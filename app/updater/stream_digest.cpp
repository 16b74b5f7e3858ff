#include "app/updater/stream_digest.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace updater {

namespace {

std::string crypto_error() {
  const char* reason = ERR_reason_error_string(ERR_get_error());
  return reason ? reason : "SHA-256 is not available";
}

struct FreeContext {
  void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

}  // namespace

struct StreamDigest::State {
  // libcrypto uses the processor's SHA instructions where it has them.
  // Only the thread touches it until `finish` has joined the thread.
  std::unique_ptr<EVP_MD_CTX, FreeContext> context{EVP_MD_CTX_new()};
  // The block being filled; only `add` and `finish` touch it.
  std::string filling;

  std::mutex mutex;
  // Signalled when a block is queued, hashed, or the thread is told to end.
  std::condition_variable changed;
  std::deque<std::string> queue;
  // Hashed blocks, emptied, for `add` to fill again.
  std::vector<std::string> spare;
  std::size_t queued = 0;
  bool closing = false;   // hash what waits, then end
  bool dropping = false;  // end now
  std::optional<std::string> error;
  std::thread thread;

  void run() {
    std::unique_lock lock{mutex};
    for (;;) {
      changed.wait(lock, [&] { return !queue.empty() || closing || dropping; });
      if (dropping || queue.empty()) return;
      std::string block = std::move(queue.front());
      queue.pop_front();
      const bool failed = error.has_value();
      lock.unlock();
      std::optional<std::string> hash_error;
      if (!failed && EVP_DigestUpdate(context.get(), block.data(), block.size()) != 1) hash_error = crypto_error();
      lock.lock();
      if (hash_error && !error) error = std::move(hash_error);
      queued -= block.size();
      block.clear();
      spare.push_back(std::move(block));
      changed.notify_all();
    }
  }

  void stop(bool drop) {
    if (!thread.joinable()) return;
    {
      std::lock_guard lock{mutex};
      (drop ? dropping : closing) = true;
    }
    changed.notify_all();
    thread.join();
  }
};

tl::expected<std::unique_ptr<StreamDigest>, std::string> StreamDigest::start() {
  auto state = std::make_unique<State>();
  if (!state->context || EVP_DigestInit_ex(state->context.get(), EVP_sha256(), nullptr) != 1) {
    return tl::unexpected(crypto_error());
  }
  state->thread = std::thread{[raw = state.get()] { raw->run(); }};
  return std::unique_ptr<StreamDigest>{new StreamDigest{std::move(state)}};
}

StreamDigest::StreamDigest(std::unique_ptr<State> state) : state_{std::move(state)} {}

StreamDigest::~StreamDigest() { state_->stop(true); }

tl::expected<void, std::string> StreamDigest::hand_over() {
  auto& s = *state_;
  std::unique_lock lock{s.mutex};
  s.changed.wait(lock, [&] { return s.queued + s.filling.size() <= queue_limit || s.error; });
  if (s.error) return tl::unexpected(*s.error);
  s.queued += s.filling.size();
  s.queue.push_back(std::exchange(s.filling, {}));
  if (!s.spare.empty()) {
    s.filling = std::move(s.spare.back());
    s.spare.pop_back();
  }
  lock.unlock();
  s.changed.notify_all();
  return {};
}

tl::expected<void, std::string> StreamDigest::add(std::string_view bytes) {
  auto& filling = state_->filling;
  while (!bytes.empty()) {
    if (filling.capacity() < block_size) filling.reserve(block_size);
    const std::size_t taken = std::min(bytes.size(), block_size - filling.size());
    filling.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (filling.size() == block_size) {
      if (auto handed = hand_over(); !handed) return handed;
    }
  }
  return {};
}

tl::expected<std::string, std::string> StreamDigest::finish() {
  auto& s = *state_;
  if (!s.filling.empty()) {
    if (auto handed = hand_over(); !handed) return tl::unexpected(handed.error());
  }
  s.stop(false);
  if (s.error) return tl::unexpected(*s.error);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(s.context.get(), digest, &size) != 1) return tl::unexpected(crypto_error());
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 0xf];
  }
  return text;
}

}  // namespace updater

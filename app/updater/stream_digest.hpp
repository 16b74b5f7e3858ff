// The SHA-256 of a download, computed on a thread of its own while the bytes
// arrive. Hashed in line with the transfer, the digest held the download to
// about three quarters of the rate of `curl -o`: libcrypto hashes about as fast
// as a loopback transfer runs, and the two took turns on one thread.
//
// The pieces are copied into blocks that the thread hashes in order. At most
// `queue_limit` bytes wait for it: `add` waits for room beyond that, so a hash
// slower than the network holds the transfer back (as hashing in line did)
// instead of gathering the download in memory.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace updater {

class StreamDigest {
 public:
  static constexpr std::size_t block_size = 256 * 1024;
  static constexpr std::size_t queue_limit = 4 * 1024 * 1024;

  // Starts the thread; an error text when libcrypto has no SHA-256.
  static tl::expected<std::unique_ptr<StreamDigest>, std::string> start();
  // Ends the thread without hashing what still waits.
  ~StreamDigest();
  StreamDigest(const StreamDigest&) = delete;
  StreamDigest& operator=(const StreamDigest&) = delete;

  // Hands `bytes` over to be hashed after everything added before.
  tl::expected<void, std::string> add(std::string_view bytes);
  // Once every byte added is hashed: the digest as lower-case hex. Call once.
  tl::expected<std::string, std::string> finish();

 private:
  struct State;
  explicit StreamDigest(std::unique_ptr<State> state);
  tl::expected<void, std::string> hand_over();

  std::unique_ptr<State> state_;
};

}  // namespace updater

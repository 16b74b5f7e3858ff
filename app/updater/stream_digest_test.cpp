#include "app/updater/stream_digest.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace updater {
namespace {

std::string one_shot_sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string text;
  for (unsigned int i = 0; i < size; ++i) {
    static constexpr char digits[] = "0123456789abcdef";
    text += digits[digest[i] >> 4];
    text += digits[digest[i] & 0xf];
  }
  return text;
}

std::string random_bytes(std::size_t size) {
  std::mt19937_64 random{7};
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(StreamDigest, HashesWhatWasAddedInOrderHoweverItWasCut) {
  const std::string large = random_bytes(3 * StreamDigest::queue_limit + 13);
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t piece;  // 0: nothing added at all
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"nothing", "", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"one short piece", "abc", 3, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a million bytes seven at a time", std::string(1'000'000, 'a'), 7,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"pieces across the blocks", large, 100'003, one_shot_sha256(large)},
      {"one piece past the queue's limit", large, large.size(), one_shot_sha256(large)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto digest = StreamDigest::start();
    ASSERT_TRUE(digest) << digest.error();
    for (std::size_t at = 0; c.piece > 0 && at < c.bytes.size(); at += c.piece) {
      ASSERT_TRUE((*digest)->add(std::string_view{c.bytes}.substr(at, c.piece)));
    }
    auto hex = (*digest)->finish();
    ASSERT_TRUE(hex) << hex.error();
    EXPECT_EQ(*hex, c.expected);
  }
}

// A download that fails part way lets its digest go with blocks still
// waiting: the thread must end without hashing them, and nothing may hang.
TEST(StreamDigest, LetGoUnfinishedWithBlocksWaiting) {
  const std::string bytes = random_bytes(2 * StreamDigest::queue_limit);
  for (int i = 0; i < 20; ++i) {
    auto digest = StreamDigest::start();
    ASSERT_TRUE(digest) << digest.error();
    ASSERT_TRUE((*digest)->add(bytes));
  }
}

}  // namespace
}  // namespace updater

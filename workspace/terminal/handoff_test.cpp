#include "workspace/terminal/handoff.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace workspace::terminal {
namespace {

std::string take_all(Handoff& handoff, std::size_t most) {
  std::string all;
  std::string piece;
  while (handoff.take(piece, most)) {
    EXPECT_LE(piece.size(), most);
    EXPECT_FALSE(piece.empty());
    all += piece;
  }
  return all;
}

TEST(Handoff, HandsOnEveryByteInOrderAndTheRestAfterClose) {
  struct Case {
    std::string name;
    std::vector<std::string> puts;
    std::size_t most;
  } cases[] = {
      {"one piece, taken whole", {"hello"}, 64},
      {"pieces joined", {"ab", "cd", "ef"}, 64},
      {"taken in smaller pieces", {"abcdefghij"}, 3},
      {"nothing put", {}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handoff handoff;
    std::string expected;
    for (const auto& bytes : c.puts) {
      EXPECT_TRUE(handoff.put(bytes));
      expected += bytes;
    }
    handoff.close();
    EXPECT_FALSE(handoff.put("late")) << "nothing is taken after close";
    EXPECT_EQ(take_all(handoff, c.most), expected);
  }
}

TEST(Handoff, AReaderFasterThanItsTakerLosesNothing) {
  // Several times the limit, so the reader waits for the taker many times.
  std::string sent;
  for (std::size_t i = 0; sent.size() < 6 * Handoff::limit; ++i) sent += std::to_string(i) + ' ';
  Handoff handoff;
  std::thread reader{[&] {
    for (std::size_t at = 0, size = 1; at < sent.size(); at += size, size = size * 7 % 9001 + 1) {
      ASSERT_TRUE(handoff.put(std::string_view{sent}.substr(at, size)));
    }
    handoff.close();
  }};
  EXPECT_EQ(take_all(handoff, 64 * 1024), sent);
  reader.join();
}

TEST(Handoff, CloseReleasesBothSidesWhileTheyWait) {
  Handoff empty;
  std::thread taker{[&] {
    std::string piece;
    EXPECT_FALSE(empty.take(piece, 16));
  }};
  empty.close();
  taker.join();

  Handoff full;
  ASSERT_TRUE(full.put(std::string(Handoff::limit, 'x')));
  std::thread reader{[&] { EXPECT_FALSE(full.put("y")); }};
  full.close();
  reader.join();
  std::string piece;
  EXPECT_TRUE(full.take(piece, Handoff::limit));
  EXPECT_EQ(piece, std::string(Handoff::limit, 'x'));
}

}  // namespace
}  // namespace workspace::terminal

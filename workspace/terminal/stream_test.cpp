#include "workspace/terminal/stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace workspace::terminal {
namespace {

TEST(StripCursorQueries, TakesOutOnlyWholeQueries) {
  struct Case {
    std::string name;
    std::string chunk;
    std::string out;
    std::size_t queries;
  } cases[] = {
      {"plain text", "hello", "hello", 0},
      {"one query", "a\x1b[6nb", "ab", 1},
      {"two queries", "\x1b[6nx\x1b[6n", "x", 2},
      {"only queries", "\x1b[6n\x1b[6n", "", 2},
      {"query cut at the end", "a\x1b[6", "a\x1b[6", 0},
      {"query cut at the start", "6nb", "6nb", 0},
      {"other sequence", "\x1b[5n\x1b[6m", "\x1b[5n\x1b[6m", 0},
      {"escape at the very end", "x\x1b", "x\x1b", 0},
      {"nested looking", "\x1b\x1b[6n", "\x1b", 1},
      {"empty", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    EXPECT_EQ(strip_cursor_queries(c.chunk, out), c.queries);
    EXPECT_EQ(out, c.out);
  }
}

TEST(CursorReport, IsOneBased) {
  EXPECT_EQ(cursor_report(0, 0), "\x1b[1;1R");
  EXPECT_EQ(cursor_report(29, 99), "\x1b[30;100R");
}

TEST(DecodablePrefix, HoldsBackOnlyAnIncompleteTail) {
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t prefix;
  } cases[] = {
      {"ascii", "abc", 3},
      {"complete two-byte", "a\xc3\xa9", 3},
      {"two-byte cut", "a\xc3", 1},
      {"three-byte cut after one", "ab\xe4", 2},
      {"three-byte cut after two", "ab\xe4\xb8", 2},
      {"four-byte cut after three", "\xf0\x9f\x98", 0},
      {"invalid byte first", "\xff\xc3", 1},
      {"invalid continuation before the end", "\xc3x\xe4", 2},
      {"stray continuation then cut", "\x80\xe4\xb8", 1},
      {"surrogate lead is invalid", "\xed\xa0", 2},
      {"overlong lead is invalid", "\xc0", 1},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decodable_prefix(c.bytes), c.prefix);
  }
}

TEST(Utf8Carry, CarriesASplitCharacterToTheNextChunk) {
  struct Step {
    std::string bytes;
    std::string text;
    std::size_t held;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
  } cases[] = {
      {"euro split 1+2", {{"a\xe2", "a", 1}, {"\x82\xac" "b", "\xe2\x82\xac" "b", 0}}},
      {"emoji split 2+2", {{"\xf0\x9f", "", 2}, {"\x98\x80", "\xf0\x9f\x98\x80", 0}}},
      {"byte by byte", {{"\xc3", "", 1}, {"\xa9", "\xc3\xa9", 0}}},
      {"invalid shows at once", {{"x\xff", "x\xef\xbf\xbd", 0}}},
      {"cut then garbage", {{"\xe4", "", 1}, {"z", "\xef\xbf\xbdz", 0}}},
      {"garbage then a cut character", {{"\xff\xe2\x82", "\xef\xbf\xbd", 2}, {"\xac", "\xe2\x82\xac", 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Utf8Carry carry;
    for (const auto& step : c.steps) {
      EXPECT_EQ(carry.push(step.bytes), step.text);
      EXPECT_EQ(carry.held(), step.held);
    }
  }
}

TEST(History, KeepsTheNewestBytes) {
  History history{8};
  history.append("abc");
  EXPECT_EQ(history.view(), "abc");
  history.append("defgh");
  EXPECT_EQ(history.view(), "abcdefgh");
  history.append("ij");
  EXPECT_EQ(history.view(), "cdefghij");
  for (char c = 'k'; c <= 'z'; ++c) history.append(std::string(1, c));
  EXPECT_EQ(history.view(), "stuvwxyz");
  history.append("0123456789");
  EXPECT_EQ(history.view(), "23456789");
}

TEST(OutputPayload, IsWhatTheJsonWriterWrites) {
  std::string every_ascii;
  for (int c = 0; c < 0x80; ++c) every_ascii.push_back(static_cast<char>(c));
  struct Case {
    std::string name;
    std::string text;
    std::uint64_t end;
    std::uint32_t id;
  } cases[] = {
      {"empty", "", 0, 1},
      {"plain", "hello world", 11, 2},
      {"every ASCII byte", every_ascii, 128, 3},
      {"escapes at both ends", "\x1b[0mtext\r\n", 1ull << 40, 4294967295u},
      {"quotes and backslashes", "\"a\\b\"", 7, 5},
      {"UTF-8 and DEL", "\xe4\xb8\xad\xf0\x9f\x98\x80\x7f\xc3\xa9", 12, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::json::Record record = platform::json::Record::object();
    record["data"] = c.text;
    record["end"] = c.end;
    record["id"] = c.id;
    EXPECT_EQ(output_payload(c.text, c.end, c.id), platform::json::dump(record));
  }
}

TEST(OutputPayload, MakesTextValidAsLossyUtf8Does) {
  // Long enough for the sixteen-byte scan, with the odd bytes at every offset.
  const std::string ascii = "0123456789abcdefghijklmnopqrstuv";
  const std::string odd[] = {"\xff", "\xe4\xb8", "\x80\x80", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                             "\xe4\xb8\xad", "\xc0\xaf", "\xf0\x9f\x98\x80\xf0\x9f", "\r\n\"\\\x01\x7f"};
  for (const auto& bytes : odd) {
    for (std::size_t at = 0; at <= 20; ++at) {
      const std::string text = ascii.substr(0, at) + bytes + ascii.substr(at) + bytes;
      SCOPED_TRACE(testing::PrintToString(text));
      platform::json::Record record = platform::json::Record::object();
      record["data"] = platform::text::lossy_utf8(text);
      record["end"] = 9;
      record["id"] = 3;
      EXPECT_EQ(output_payload(text, 9, 3), platform::json::dump(record));
    }
  }
}

TEST(Utf8Carry, TakesWhatPushDecodes) {
  const std::vector<std::string> chunks = {"ab\xe4", "\xb8", "\xad", "\xff\xf0\x9f", "\x98\x80z", "", "\xc3"};
  Utf8Carry pushed;
  Utf8Carry taken;
  for (const auto& chunk : chunks) {
    SCOPED_TRACE(testing::PrintToString(chunk));
    EXPECT_EQ(platform::text::lossy_utf8(taken.take(chunk)), pushed.push(chunk));
    EXPECT_EQ(taken.held(), pushed.held());
  }
}

}  // namespace
}  // namespace workspace::terminal

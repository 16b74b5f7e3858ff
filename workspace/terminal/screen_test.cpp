#include "workspace/terminal/screen.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace workspace::terminal {
namespace {

// Lines with the trailing blanks the emulator pads them with removed, so the
// table stays readable; the padding itself has a test of its own.
std::vector<std::string> trimmed(const Screen& screen) {
  std::vector<std::string> out;
  for (auto line : screen.lines()) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out.push_back(line);
  }
  return out;
}

TEST(Screen, RendersByteScripts) {
  struct Case {
    std::string name;
    std::uint16_t rows, cols;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // scrollback, then the rows of the active screen
    bool alternate;
    Cursor cursor;
  } cases[] = {
      {"plain text", 3, 10, {"hello"}, {"hello", "", ""}, false, {0, 5}},
      {"gaps become spaces", 2, 10, {"a\x1b[5Gb"}, {"a   b", ""}, false, {0, 5}},
      {"wide characters once", 2, 10, {"\xe4\xb8\xad\xe6\x96\x87!"}, {"\xe4\xb8\xad\xe6\x96\x87!", ""}, false, {0, 5}},
      {"combining mark follows its base", 2, 10, {"e\xcc\x81x"}, {"e\xcc\x81x", ""}, false, {0, 2}},
      {"utf-8 split across chunks", 2, 10, {"\xe2\x82", "\xac"}, {"\xe2\x82\xac", ""}, false, {0, 1}},
      {"escape split across chunks", 2, 10, {"a\x1b[", "3Gb"}, {"a b", ""}, false, {0, 3}},
      {"wrap over two rows", 3, 4, {"abcdef"}, {"abcd", "ef", ""}, false, {1, 2}},
      {"scrolling fills the scrollback", 2, 5, {"1\r\n2\r\n3\r\n4"}, {"1", "2", "3", "4"}, false, {1, 1}},
      {"alternate screen hides the primary", 2, 5, {"1\r\n2\r\n3", "\x1b[?1049h\x1b[Halt"}, {"alt", ""}, true, {0, 3}},
      {"alternate screen keeps no scrollback", 2, 5, {"\x1b[?1049h" "a\r\nb\r\nc\r\nd"}, {"c", "d"}, true, {1, 1}},
      {"leaving the alternate screen", 2, 5, {"1\r\n2\r\n3", "\x1b[?1049hx\r\ny\r\nz", "\x1b[?1049l"},
       {"1", "2", "3"}, false, {1, 1}},
      {"queries are not answered into the screen", 2, 10, {"\x1b[c\x1b[6n\x1b[5nok"}, {"ok", ""}, false, {0, 2}},
      {"erase to the end of line", 2, 10, {"abcdef\x1b[3G\x1b[K"}, {"ab", ""}, false, {0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen{c.rows, c.cols};
    for (const auto& chunk : c.chunks) screen.feed(chunk);
    EXPECT_EQ(trimmed(screen), c.lines);
    EXPECT_EQ(screen.alternate(), c.alternate);
    EXPECT_EQ(screen.cursor().row, c.cursor.row);
    EXPECT_EQ(screen.cursor().col, c.cursor.col);
  }
}

TEST(Screen, PadsRowsToTheWidth) {
  Screen screen{2, 6};
  screen.feed("ab  ");
  EXPECT_EQ(screen.lines(), (std::vector<std::string>{"ab    ", "      "}));
}

TEST(Screen, CapsTheScrollback) {
  Screen screen{2, 5, 3};
  for (int i = 0; i < 10; ++i) screen.feed(std::to_string(i) + "\r\n");
  EXPECT_EQ(screen.scrollback_size(), 3u);
  EXPECT_EQ(trimmed(screen), (std::vector<std::string>{"6", "7", "8", "9", ""}));
}

TEST(Screen, GrowingTakesLinesBackFromTheScrollback) {
  Screen screen{2, 5};
  screen.feed("1\r\n2\r\n3\r\n4");
  screen.resize(4, 5);
  EXPECT_EQ(screen.rows(), 4);
  EXPECT_EQ(screen.scrollback_size(), 0u);
  EXPECT_EQ(trimmed(screen), (std::vector<std::string>{"1", "2", "3", "4"}));
  screen.resize(2, 5);
  EXPECT_EQ(trimmed(screen), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(Screen, WideCharacterSurvivesTheScrollback) {
  Screen screen{2, 6};
  screen.feed("\xe4\xb8\xad" "a\xe6\x96\x87\r\nx\r\ny");
  EXPECT_EQ(screen.scrollback_size(), 1u);
  EXPECT_EQ(trimmed(screen), (std::vector<std::string>{"\xe4\xb8\xad" "a\xe6\x96\x87", "x", "y"}));
  screen.resize(3, 6);  // the line comes back from the scrollback whole
  EXPECT_EQ(screen.scrollback_size(), 0u);
  EXPECT_EQ(trimmed(screen), (std::vector<std::string>{"\xe4\xb8\xad" "a\xe6\x96\x87", "x", "y"}));
}

// libvterm 0.1.4 has room for 16 parameters and writes the 17th over its
// own callback pointer; the screen drops the ones past the sixteenth.
TEST(Screen, ControlSequenceWithTooManyParametersKeepsTheFirstSixteen) {
  std::string sequence = "\x1b[2;3";
  for (int i = 0; i < 40; ++i) sequence += ";9" + std::to_string(i);
  sequence += "H";
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "in one write" : "a byte a write");
    Screen screen{5, 20};
    if (whole) {
      screen.feed(sequence + "x\x1b[" + std::string(40, ';') + "1mabcdefghijklmnop");
    } else {
      for (const char c : sequence + "x") screen.feed(std::string(1, c));
    }
    EXPECT_EQ(screen.cursor().row, 1);
    EXPECT_EQ(screen.lines()[1].substr(0, 3), "  x");
  }
}

// libvterm 0.1.4 repeats the last glyph by stepping its width: a repeat after
// a zero-width glyph, or before any glyph, would spin for ever.
TEST(Screen, RepeatSequences) {
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a letter", "a\x1b[3bx", "aaaax"},
      // libvterm counts the repeat in columns.
      {"a wide character", "\xe4\xb8\xad\x1b[4bx", "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xadx"},
      {"clamped at the row's end", "ab\x1b[99b", "abbbbbbbbb"},
      {"nothing drawn yet", "\x1b[3bx", "x"},
      {"a lone combining character", "\xcc\x81\x1b[bx", "x"},
  };
  for (const auto& c : cases) {
    for (const bool whole : {true, false}) {
      SCOPED_TRACE(std::string{c.name} + (whole ? ", in one write" : ", a byte a write"));
      Screen screen{2, 10};
      if (whole) {
        screen.feed(c.bytes);
      } else {
        for (const char byte : c.bytes) screen.feed(std::string(1, byte));
      }
      EXPECT_NE(screen.lines()[0].find(c.line), std::string::npos) << screen.lines()[0];
    }
  }
}

// Characters with combining characters after them live in a table of the
// screen's, which drops the entries no cell uses any more as it grows.
TEST(Screen, CombiningCharactersOutliveTheirTable) {
  Screen screen{3, 12, 4};
  for (int i = 0; i < 20000; ++i) screen.feed("\r\na\xcc\x81" + std::to_string(i % 10) + "o\xcc\x88\xcc\x81");
  std::vector<std::string> expected;
  for (int i = 19993; i < 20000; ++i) expected.push_back("a\xcc\x81" + std::to_string(i % 10) + "o\xcc\x88\xcc\x81");
  EXPECT_EQ(trimmed(screen), expected);
}

TEST(Screen, ZeroSizeKeepsOneCell) {
  Screen screen{0, 0};
  screen.feed("abc");
  EXPECT_EQ(screen.rows(), 1);
  EXPECT_EQ(screen.cols(), 1);
}

}  // namespace
}  // namespace workspace::terminal

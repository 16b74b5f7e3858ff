// The grid is checked against libvterm's own screen: the same random byte
// scripts and resizes go into both, and the text read-back sees, the cursor,
// the alternate-screen flag and the scrollback must agree after every step.
// The second script mixes long runs of printable ASCII, which the screen
// writes into its grid itself, with everything that changes how libvterm
// would have taken them.
#include <vterm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workspace/terminal/screen.hpp"

namespace workspace::terminal {
namespace {

constexpr std::uint32_t continuation = static_cast<std::uint32_t>(-1);

std::string cell_text(const std::uint32_t* chars) {
  std::string out;
  if (chars[0] == continuation) return out;
  if (chars[0] == 0) return " ";
  for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && chars[k] != 0; ++k) append_utf8(out, chars[k]);
  return out;
}

// libvterm's screen with the scrollback kept beside it: what the terminal ran
// on before the grid.
class Reference {
 public:
  Reference(int rows, int cols, std::size_t limit) : rows_(rows), cols_(cols), limit_(limit) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = [](VTermProp prop, VTermValue* value, void* self) {
          if (prop == VTERM_PROP_ALTSCREEN) static_cast<Reference*>(self)->alternate_ = value->boolean;
          return 1;
        },
        .bell = nullptr,
        .resize = nullptr,
        .sb_pushline = [](int cols, const VTermScreenCell* cells, void* self) {
          return static_cast<Reference*>(self)->push(cols, cells);
        },
        .sb_popline = [](int cols, VTermScreenCell* cells, void* self) {
          return static_cast<Reference*>(self)->pop(cols, cells);
        },
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Reference() { vterm_free(vt_); }

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    if (!alternate_) {
      for (const auto& line : scrollback_) {
        std::string text;
        for (const auto& cell : line) text += cell_text(cell.chars);
        out.push_back(text);
      }
    }
    for (int row = 0; row < rows_; ++row) {
      std::string text;
      for (int col = 0; col < cols_; ++col) {
        VTermScreenCell cell;
        vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
        text += cell_text(cell.chars);
      }
      out.push_back(text);
    }
    return out;
  }
  Cursor cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row, pos.col};
  }
  bool alternate() const { return alternate_; }
  std::size_t scrollback_size() const { return scrollback_.size(); }

 private:
  int push(int cols, const VTermScreenCell* cells) {
    if (limit_ == 0) return 1;
    int used = cols;
    while (used > 0 && cells[used - 1].chars[0] == 0) --used;
    std::vector<VTermScreenCell> line(cells, cells + used);
    if (scrollback_.size() == limit_) scrollback_.pop_front();
    scrollback_.push_back(std::move(line));
    return 1;
  }
  int pop(int cols, VTermScreenCell* cells) {
    if (scrollback_.empty()) return 0;
    const auto& line = scrollback_.back();
    for (int i = 0; i < cols; ++i) {
      std::memset(&cells[i], 0, sizeof cells[i]);
      cells[i].fg.type = VTERM_COLOR_DEFAULT_FG;
      cells[i].bg.type = VTERM_COLOR_DEFAULT_BG;
      cells[i].width = 1;
      if (static_cast<std::size_t>(i) < line.size() && line[i].chars[0] != continuation) {
        std::memcpy(cells[i].chars, line[i].chars, sizeof cells[i].chars);
        // A wide character brought back into the last column (the screen
        // narrowed since) would make libvterm's screen write one cell past
        // the row; the grid keeps it there without its right half.
        cells[i].width = i + 1 < cols ? line[i].width : 1;
      }
    }
    scrollback_.pop_back();
    return 1;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  int rows_;
  int cols_;
  std::size_t limit_;
  bool alternate_ = false;
  std::deque<std::vector<VTermScreenCell>> scrollback_;
};

// A random piece of terminal output: text, line ends, and the sequences that
// move, erase, scroll, insert and delete, with margins and modes.
// Both screens fed `settle` (which puts libvterm's screen where a resize is
// safe), then resized.
void resize_both(Screen& screen, Reference& reference, std::string& log, const std::string& settle, int rows,
                 int cols) {
  log += settle + "<resize " + std::to_string(rows) + "x" + std::to_string(cols) + ">";
  screen.feed(settle);
  reference.feed(settle);
  screen.resize(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols));
  reference.resize(rows, cols);
}

// Everything the read-back shows agrees.
void expect_same(const Screen& screen, const Reference& reference) {
  ASSERT_EQ(screen.lines(), reference.lines());
  ASSERT_EQ(screen.cursor().row, reference.cursor().row);
  ASSERT_EQ(screen.cursor().col, reference.cursor().col);
  ASSERT_EQ(screen.alternate(), reference.alternate());
  ASSERT_EQ(screen.scrollback_size(), reference.scrollback_size());
}

std::string piece(std::mt19937& random) {
  auto n = [&](int low, int high) { return std::uniform_int_distribution<int>{low, high}(random); };
  static const char* const fixed[] = {
      "\r\n", "\n", "\r", "\t", "\b", "\xe4\xb8\xad", "\xcc\x81", "\x1b" "D", "\x1b" "E", "\x1b" "M", "\x1b[J",
      "\x1b[1J", "\x1b[2J", "\x1b[K", "\x1b[1K", "\x1b[2K", "\x1b[r", "\x1b[?1049h", "\x1b[?1049l", "\x1b[?1047h",
      "\x1b[?1047l", "\x1b[1\"q", "\x1b[0\"q", "\x1b[?J", "\x1b[?K", "\x1b[4h", "\x1b[4l",
      "\x1b[?7l", "\x1b[?7h",
  };
  switch (n(0, 9)) {
    case 0:
    case 1:
    case 2: {
      std::string text;
      for (int i = n(1, 12); i > 0; --i) text += static_cast<char>('a' + n(0, 25));
      return text;
    }
    case 3:
    case 4:
      return fixed[n(0, static_cast<int>(std::size(fixed)) - 1)];
    case 5:
      return "\x1b[" + std::to_string(n(1, 9)) + ";" + std::to_string(n(1, 13)) + "H";
    case 6:
      return "\x1b[" + std::to_string(n(1, 5)) + ";" + std::to_string(n(2, 9)) + "r";
    case 7: {
      static const char finals[] = "LMPX@STABCDGd";
      return "\x1b[" + std::to_string(n(0, 4)) + finals[n(0, static_cast<int>(sizeof finals) - 2)];
    }
    default:
      return "\r\n";
  }
}

TEST(ScreenEquivalence, AgreesWithLibvtermsScreen) {
  std::mt19937 random{20261216};
  auto n = [&](int low, int high) { return std::uniform_int_distribution<int>{low, high}(random); };
  for (int script = 0; script < 300; ++script) {
    const int rows = n(1, 8);
    const int cols = n(2, 12);  // libvterm's screen crashes on a wide character in one column
    const std::size_t limit = static_cast<std::size_t>(n(0, 6));
    Screen screen{static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols), limit};
    Reference reference{rows, cols, limit};
    std::string log;
    for (int step = 0; step < 60; ++step) {
      if (n(0, 15) == 0) {
        const int new_rows = n(1, 8);
        const int new_cols = n(2, 12);
        // libvterm's screen corrupts memory when margins lie outside the new
        // size or text lies below the cursor (the grid keeps the cursor on
        // the screen instead): margins, origin mode and the cursor are set
        // so neither happens.
        resize_both(screen, reference, log, "\x1b[r\x1b[?6l\x1b[?69l\x1b[999;999H", new_rows, new_cols);
      } else {
        const std::string bytes = piece(random);
        log += bytes;
        screen.feed(bytes);
        reference.feed(bytes);
      }
      SCOPED_TRACE(testing::Message() << "script " << script << " (" << rows << "x" << cols << ", scrollback "
                                      << limit << "): " << testing::PrintToString(log));
      ASSERT_NO_FATAL_FAILURE(expect_same(screen, reference));
    }
  }
}

// Printable ASCII, every byte of it: the screen writes runs of it into its
// grid itself (see Screen::feed), and some of it means something else in
// the DEC and UK character sets.
std::string printable_run(std::mt19937& random, int low, int high) {
  auto n = [&](int a, int b) { return std::uniform_int_distribution<int>{a, b}(random); };
  std::string text;
  for (int i = n(low, high); i > 0; --i) text += static_cast<char>(n(0x20, 0x7e));
  return text;
}

// What sits beside those runs and could change how libvterm takes them:
// wide, combining, cut and invalid UTF-8, DEL and NUL, attributes and
// protection, insert mode, autowrap, character sets and shifts, origin mode
// and margins, strings, double-width lines, repeats, cursor moves, the
// alternate screen and resets.
std::string beside_run(std::mt19937& random) {
  using namespace std::string_view_literals;
  static constexpr std::string_view fixed[] = {
      "\r\n"sv, "\n"sv, "\r"sv, "\t"sv, "\b"sv, "\xe4\xb8\xad"sv, "\xef\xbc\xa1"sv, "\xcc\x81"sv,
      "\xc3\xa9"sv, "\xe4"sv, "\xe4\xb8"sv, "\xb8"sv, "\xff"sv, "\x80"sv, "\x9b"sv, "\xf0\x9f\x98"sv, "\x7f"sv,
      "\0"sv, "\x18"sv, "\x1b[1m"sv, "\x1b[0m"sv, "\x1b[31;42m"sv, "\x1b[1\"q"sv, "\x1b[0\"q"sv, "\x1b[4h"sv,
      "\x1b[4l"sv, "\x1b[?7l"sv, "\x1b[?7h"sv, "\x1b(0"sv, "\x1b(B"sv, "\x1b(A"sv, "\x1b)0"sv, "\x1b*A"sv,
      "\x1b+0"sv, "\x1b(Z"sv, "\x0e"sv, "\x0f"sv, "\x1bN"sv, "\x1bO"sv, "\x1bn"sv, "\x1bo"sv, "\x1b[?6h"sv,
      "\x1b[?6l"sv, "\x1b[?6;7h"sv, "\x1b[?06l"sv, "\x1b[2;5r"sv, "\x1b[r"sv, "\x1b[?69h"sv, "\x1b[?69l"sv,
      "\x1b[3;8s"sv, "\x1b]0;title\x07"sv, "\x1b]2;x\x1b\\"sv, "\x1bPq\x0e\x1b\\"sv, "\x1b#6"sv, "\x1b#5"sv,
      "\x1b#3"sv, "\x1b#8"sv, "\x1b[2C"sv, "\x1b[9C"sv, "\x1b[K"sv, "\x1b[2@"sv, "\x1b[3P"sv,
      "\x1b[1;1H"sv, "\x1b[999;999H"sv, "\x1b[2;3H"sv, "\x1b" "7"sv, "\x1b" "8"sv, "\x1b[?1049h"sv, "\x1b[?1049l"sv,
      "\x1b" "D"sv, "\x1bM"sv, "\x1b" "E"sv, "\x1b[L"sv, "\x1b[M"sv, "\x1b[S"sv, "\x1b[T"sv, "\x1b[20h"sv,
      "\x1b[20l"sv, "\x1b]"sv, "\x1bP"sv, "\x07"sv, "\x1b\\"sv, "\x1b" "c"sv,
  };
  return std::string{fixed[std::uniform_int_distribution<std::size_t>{0, std::size(fixed) - 1}(random)]};
}

TEST(ScreenEquivalence, AgreesWithLibvtermsScreenAroundPrintableRuns) {
  std::mt19937 random{20261217};
  auto n = [&](int low, int high) { return std::uniform_int_distribution<int>{low, high}(random); };
  for (int script = 0; script < 1500; ++script) {
    const int rows = n(1, 6);
    // Wide enough, often, for runs of a row's width to be written directly.
    const int cols = n(0, 2) == 0 ? n(2, 9) : n(10, 40);
    const std::size_t limit = static_cast<std::size_t>(n(0, 6));
    Screen screen{static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols), limit};
    Reference reference{rows, cols, limit};
    std::string log;
    std::string carry;
    for (int step = 0; step < 40; ++step) {
      if (n(0, 25) == 0) {
        const int new_rows = n(1, 6);
        const int new_cols = n(2, 40);
        // As above, with the left and right margins reset too, and the saved
        // cursor (which libvterm restores unclamped) at home.
        resize_both(screen, reference, log, "\x1b[r\x1b[s\x1b[?6l\x1b[?69l\x1b[H\x1b" "7\x1b[999;999H", new_rows, new_cols);
      } else {
        // One write of several pieces: the fast path works within a write.
        std::string bytes = std::exchange(carry, {});
        for (int pieces = n(1, 6); pieces > 0; --pieces) {
          const int kind = n(0, 9);
          if (kind < 3) {
            bytes += printable_run(random, 1, 2 * cols + 10);
          } else if (kind == 3) {
            // A repeat right after a run repeats its last character. (Not
            // elsewhere: libvterm 0.1.4's screen crashes on a repeat of a
            // wide character at the margin.) CAN makes sure the run is text.
            bytes += "\x18" + printable_run(random, 1, cols + 2) + "\x1b[" + std::to_string(n(0, 12)) + "b";
          } else if (kind < 8) {
            bytes += beside_run(random);
          } else {
            bytes += piece(random);
          }
        }
        if (n(0, 5) == 0) {
          // A sequence cut by the end of the write: the parser and the
          // decoders carry it into the next one.
          static constexpr std::string_view whole[] = {
              "\x1b[12;3H", "\x1b[?6h", "\x1b[?6l", "\x1b[4h", "\x1b[31;42m", "\x1b(0", "\x1b(B", "\x1b]0;ti\x07",
              "\x1bN", "\x0e", "\xe4\xb8\xad", "\xf0\x9f\x98\x80", "\xc3\xa9", "\x1b#6", "\x1b[?1049h",
          };
          const std::string_view sequence =
              whole[std::uniform_int_distribution<std::size_t>{0, std::size(whole) - 1}(random)];
          const std::size_t cut = std::uniform_int_distribution<std::size_t>{1, sequence.size()}(random);
          bytes += sequence.substr(0, cut);
          carry = std::string{sequence.substr(cut)};
        }
        log += "<write>" + bytes;
        screen.feed(bytes);
        reference.feed(bytes);
      }
      SCOPED_TRACE(testing::Message() << "script " << script << " (" << rows << "x" << cols << ", scrollback "
                                      << limit << "): " << testing::PrintToString(log));
      ASSERT_NO_FATAL_FAILURE(expect_same(screen, reference));
    }
  }
}

}  // namespace
}  // namespace workspace::terminal

// The grid is checked against libvterm's own screen: the same random byte
// scripts and resizes go into both, and the text read-back sees, the cursor,
// the alternate-screen flag and the scrollback must agree after every step.
#include <vterm.h>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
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

  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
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
        cells[i].width = line[i].width;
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
        const std::string margins = "\x1b[r\x1b[?6l\x1b[?69l\x1b[999;999H";
        log += margins + "<resize " + std::to_string(new_rows) + "x" + std::to_string(new_cols) + ">";
        screen.feed(margins);
        reference.feed(margins);
        screen.resize(static_cast<std::uint16_t>(new_rows), static_cast<std::uint16_t>(new_cols));
        reference.resize(new_rows, new_cols);
      } else {
        const std::string bytes = piece(random);
        log += bytes;
        screen.feed(bytes);
        reference.feed(bytes);
      }
      SCOPED_TRACE(testing::Message() << "script " << script << " (" << rows << "x" << cols << ", scrollback "
                                      << limit << "): " << testing::PrintToString(log));
      ASSERT_EQ(screen.lines(), reference.lines());
      ASSERT_EQ(screen.cursor().row, reference.cursor().row);
      ASSERT_EQ(screen.cursor().col, reference.cursor().col);
      ASSERT_EQ(screen.alternate(), reference.alternate());
      ASSERT_EQ(screen.scrollback_size(), reference.scrollback_size());
    }
  }
}

}  // namespace
}  // namespace workspace::terminal

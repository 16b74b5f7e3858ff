// The terminal emulator behind read-back: libvterm's state machine (parsing,
// modes, cursor, margins) drawing into a grid kept here, with the primary
// screen's scrollback and the alternate screen. The grid holds only what
// read-back shows (characters and their width, no colours, four bytes a
// cell), and its rows are moved as whole lines, so a scroll costs a few
// pointer swaps rather than a copy of the screen; the rules for scrolling,
// erasing and resizing are libvterm's own screen's. Not thread-safe: the
// owner's output lock guards it.
// It never answers the programs it emulates; the page's terminal does, and a
// second answer would land in the shell's input.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/terminal/vterm_mirror.hpp"

struct VTerm;
struct VTermState;

namespace workspace::terminal {

inline constexpr std::size_t scrollback_lines = 5000;

struct Cursor {
  int row = 0;  // 0-based, in the active screen
  int col = 0;
};

class Screen {
 public:
  Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback = scrollback_lines);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Control and UTF-8 sequences may span calls; libvterm keeps the partial state.
  void feed(std::string_view bytes);
  void resize(std::uint16_t rows, std::uint16_t cols);

  Cursor cursor() const;
  bool alternate() const noexcept { return alternate_; }
  int rows() const noexcept { return rows_; }
  int cols() const noexcept { return cols_; }

  // The lines read-back sees, untrimmed: the scrollback oldest first (none while
  // the alternate screen is active), then every row of the active screen.
  std::vector<std::string> lines() const;
  std::size_t scrollback_size() const noexcept { return scrollback_.size(); }

 private:
  // A cell in four bytes: bit 31 protects it from selective erase; bits 29
  // and 30 say what the rest holds: a character (zero for a blank cell), the
  // right half of a wide character, or the index in `sequences_` of a
  // character followed by combining characters.
  using Cell = std::uint32_t;
  using Line = std::vector<Cell>;
  // The rows of a screen as a ring: scrolling the whole screen moves where it
  // starts instead of its rows.
  struct Grid {
    std::vector<Line> lines;
    std::size_t top = 0;
    std::size_t index(std::size_t row) const noexcept {
      const std::size_t i = top + row;
      return i < lines.size() ? i : i - lines.size();
    }
    Line& operator[](std::size_t row) noexcept { return lines[index(row)]; }
    const Line& operator[](std::size_t row) const noexcept { return lines[index(row)]; }
    // The rows in order again, the top one first.
    void straighten();
  };
  struct Callbacks;
  // The last glyph libvterm drew, for the fast path's check of its probe.
  struct Glyph {
    bool valid = false;
    bool more = false;     // combining characters follow the first
    bool guarded = false;
    bool shifted = false;  // the line was shifted right just before (insert mode)
    int row = 0;
    int col = 0;
    int width = 0;
    std::uint32_t first = 0;
  };
  struct Taken {
    std::size_t count;  // characters written into the grid
    std::size_t skip;   // characters to leave to libvterm before the next probe
    bool give_up;       // the rest of the run goes to libvterm
  };

  Grid& active() noexcept { return alternate_ ? alternate_grid_ : primary_; }
  const Grid& active() const noexcept { return alternate_ ? alternate_grid_ : primary_; }
  void write(std::string_view bytes);
  Taken take_ascii(std::string_view rest, char probe);
  void put_glyph(const std::uint32_t* chars, int width, bool guarded, int row, int col);
  Cell sequence_cell(const std::uint32_t* chars);
  void collect_sequences();
  void append_cell_text(std::string& out, Cell cell) const;
  std::string line_text(const Line& line) const;
  void erase(int start_row, int end_row, int start_col, int end_col, bool selective);
  void move_rect(int dest_row, int dest_col, int src_row, int src_col, int rows, int cols);
  void scroll(int start_row, int end_row, int start_col, int end_col, int downward, int rightward);
  void keep_line(Line& line);
  bool pop_line_into_top();
  void resize_grid(int rows, int cols, int& cursor_shift);
  std::string row_text(int row) const;

  VTerm* vt_ = nullptr;
  VTermState* state_ = nullptr;
  int rows_;
  int cols_;
  bool alternate_ = false;
  std::size_t scrollback_limit_;
  Grid primary_;
  Grid alternate_grid_;
  std::deque<Line> scrollback_;
  // Characters with combining characters after them (zero-terminated unless
  // all six are used); entries no cell points to any more are dropped when
  // the table reaches `sequences_limit_`.
  std::vector<std::array<std::uint32_t, 6>> sequences_;
  std::size_t sequences_limit_ = 4096;
  VtermMirror mirror_;
  VtermMirror::Plan plan_;
  Glyph glyph_;
  int last_width_ = 0;  // of the last glyph libvterm drew, which a repeat sequence repeats
  bool shifted_ = false;
  std::string forward_;  // a cursor-forward to go in front of the next write
};

// Appends the UTF-8 form of `code` (U+FFFD for a value that is not a scalar).
void append_utf8(std::string& out, char32_t code);

}  // namespace workspace::terminal

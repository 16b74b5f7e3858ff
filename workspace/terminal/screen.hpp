// The terminal emulator behind read-back: libvterm's state machine (parsing,
// modes, cursor, margins) drawing into a grid kept here, with the primary
// screen's scrollback and the alternate screen. The grid holds only what
// read-back shows (characters and their width, no colours), and its rows are
// moved as whole lines, so a scroll costs a few pointer swaps rather than a
// copy of the screen; the rules for scrolling, erasing and resizing are
// libvterm's own screen's. Not thread-safe: the owner's output lock guards it.
// It never answers the programs it emulates; the page's terminal does, and a
// second answer would land in the shell's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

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
  struct Cell {
    std::uint32_t chars[6];  // zero-terminated unless all six are used
    std::int8_t width;       // kept for lines in the scrollback only
    bool guarded;            // protected from selective erase
  };
  using Line = std::vector<Cell>;
  using Grid = std::vector<Line>;
  struct Callbacks;

  Grid& active() noexcept { return alternate_ ? alternate_grid_ : primary_; }
  const Grid& active() const noexcept { return alternate_ ? alternate_grid_ : primary_; }
  void put_glyph(const std::uint32_t* chars, int width, bool guarded, int row, int col);
  void erase(int start_row, int end_row, int start_col, int end_col, bool selective);
  void move_rect(int dest_row, int dest_col, int src_row, int src_col, int rows, int cols);
  void scroll(int start_row, int end_row, int start_col, int end_col, int downward, int rightward);
  void push_line(const Line& line);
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
};

// Appends the UTF-8 form of `code` (U+FFFD for a value that is not a scalar).
void append_utf8(std::string& out, char32_t code);

}  // namespace workspace::terminal

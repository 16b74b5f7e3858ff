// The terminal emulator behind read-back: libvterm's screen, with the primary
// screen's scrollback kept here (libvterm hands lines over as they scroll off)
// and the alternate screen tracked. Not thread-safe: the owner's output lock
// guards it. It never answers the programs it emulates; the page's terminal
// does, and a second answer would land in the shell's input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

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
    std::uint32_t chars[6];
    std::int8_t width;
  };
  using Line = std::vector<Cell>;

  static int on_settermprop(int prop, void* value, void* self);
  static int on_pushline(int cols, const void* cells, void* self);
  static int on_popline(int cols, void* cells, void* self);
  std::string row_text(int row) const;

  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int cols_;
  bool alternate_ = false;
  std::size_t scrollback_limit_;
  std::deque<Line> scrollback_;
};

// Appends the UTF-8 form of `code` (U+FFFD for a value that is not a scalar).
void append_utf8(std::string& out, char32_t code);

}  // namespace workspace::terminal

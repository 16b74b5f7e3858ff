#include "workspace/terminal/screen.hpp"

#include <vterm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace workspace::terminal {
namespace {

// libvterm marks the right half of a wide character with this value.
constexpr std::uint32_t wide_continuation = static_cast<std::uint32_t>(-1);

// Zero rows or columns would leave libvterm without a grid; the page never asks
// for one, the agent never can, so the emulator simply keeps one cell.
int at_least_one(std::uint16_t n) { return n == 0 ? 1 : n; }

// libvterm queues its replies to terminal queries unless someone takes them;
// they are dropped here on purpose (see the header).
void discard_output(const char*, size_t, void*) {}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// The state machine's drawing callbacks, forwarded to the grid.
struct Screen::Callbacks {
  static Screen& of(void* user) { return *static_cast<Screen*>(user); }

  static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    auto& screen = of(user);
    if (pos.row < 0 || pos.row >= screen.rows_ || pos.col < 0 || pos.col >= screen.cols_) return 0;
    screen.put_glyph(info->chars, info->width, info->protected_cell, pos.row, pos.col);
    return 1;
  }
  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    of(user).scroll(rect.start_row, rect.end_row, rect.start_col, rect.end_col, downward, rightward);
    return 1;
  }
  static int moverect(VTermRect dest, VTermRect src, void* user) {
    of(user).move_rect(dest.start_row, dest.start_col, src.start_row, src.start_col, dest.end_row - dest.start_row,
                       dest.end_col - dest.start_col);
    return 1;
  }
  static int erase(VTermRect rect, int selective, void* user) {
    of(user).erase(rect.start_row, rect.end_row, rect.start_col, rect.end_col, selective != 0);
    return 1;
  }
  static int settermprop(VTermProp prop, VTermValue* value, void* user) {
    if (prop == VTERM_PROP_ALTSCREEN) of(user).alternate_ = value->boolean;
    return 1;
  }
  static int resize(int rows, int cols, VTermPos* delta, void* user) {
    of(user).resize_grid(rows, cols, delta->row);
    return 1;
  }
  // A line turned double-width shows only its left half; the right half is blanked.
  static int setlineinfo(int row, const VTermLineInfo* info, const VTermLineInfo* old, void* user) {
    auto& screen = of(user);
    if (info->doublewidth != old->doublewidth || info->doubleheight != old->doubleheight) {
      if (info->doublewidth) screen.erase(row, row + 1, screen.cols_ / 2, screen.cols_, false);
    }
    return 1;
  }
};

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback)
    : rows_(at_least_one(rows)),
      cols_(at_least_one(cols)),
      scrollback_limit_(scrollback),
      primary_(static_cast<std::size_t>(rows_), Line(static_cast<std::size_t>(cols_), Cell{})),
      alternate_grid_(primary_) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, discard_output, nullptr);
  state_ = vterm_obtain_state(vt_);
  static const VTermStateCallbacks callbacks = {
      .putglyph = Callbacks::putglyph,
      .movecursor = nullptr,
      .scrollrect = Callbacks::scrollrect,
      .moverect = Callbacks::moverect,
      .erase = Callbacks::erase,
      .initpen = nullptr,
      .setpenattr = nullptr,
      .settermprop = Callbacks::settermprop,
      .bell = nullptr,
      .resize = Callbacks::resize,
      .setlineinfo = Callbacks::setlineinfo,
  };
  vterm_state_set_callbacks(state_, &callbacks, this);
  vterm_state_reset(state_, 1);
}

Screen::~Screen() { vterm_free(vt_); }

void Screen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Screen::resize(std::uint16_t rows, std::uint16_t cols) {
  vterm_set_size(vt_, at_least_one(rows), at_least_one(cols));
}

Cursor Screen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  return {pos.row, pos.col};
}

void Screen::put_glyph(const std::uint32_t* chars, int width, bool guarded, int row, int col) {
  Line& line = active()[static_cast<std::size_t>(row)];
  Cell& cell = line[static_cast<std::size_t>(col)];
  int i = 0;
  for (; i < VTERM_MAX_CHARS_PER_CELL && chars[i] != 0; ++i) cell.chars[i] = chars[i];
  if (i < VTERM_MAX_CHARS_PER_CELL) cell.chars[i] = 0;
  cell.guarded = guarded;
  for (int k = 1; k < width && col + k < cols_; ++k) line[static_cast<std::size_t>(col + k)].chars[0] = wide_continuation;
}

void Screen::erase(int start_row, int end_row, int start_col, int end_col, bool selective) {
  Grid& grid = active();
  end_row = std::min(end_row, rows_);
  end_col = std::min(end_col, cols_);
  for (int row = std::max(start_row, 0); row < end_row; ++row) {
    Line& line = grid[static_cast<std::size_t>(row)];
    for (int col = std::max(start_col, 0); col < end_col; ++col) {
      Cell& cell = line[static_cast<std::size_t>(col)];
      if (selective && cell.guarded) continue;
      cell.chars[0] = 0;
      cell.guarded = false;
    }
  }
}

// Lines that leave the top of the primary screen over its full width go to
// the scrollback, as libvterm's screen hands them over.
void Screen::move_rect(int dest_row, int dest_col, int src_row, int src_col, int rows, int cols) {
  const auto inside = [&](int row, int col) {
    return row >= 0 && col >= 0 && row + rows <= rows_ && col + cols <= cols_;
  };
  if (rows <= 0 || cols <= 0 || !inside(dest_row, dest_col) || !inside(src_row, src_col)) return;
  Grid& grid = active();
  if (dest_row == 0 && dest_col == 0 && cols == cols_ && !alternate_) {
    for (int row = 0; row < src_row; ++row) push_line(grid[static_cast<std::size_t>(row)]);
  }
  const int downward = src_row - dest_row;
  auto copy_row = [&](int row) {
    const Line& from = grid[static_cast<std::size_t>(row + downward)];
    Line& to = grid[static_cast<std::size_t>(row)];
    std::memmove(&to[static_cast<std::size_t>(dest_col)], &from[static_cast<std::size_t>(src_col)],
                 static_cast<std::size_t>(cols) * sizeof(Cell));
  };
  if (downward >= 0) {
    for (int row = dest_row; row < dest_row + rows; ++row) copy_row(row);
  } else {
    for (int row = dest_row + rows - 1; row >= dest_row; --row) copy_row(row);
  }
}

void Screen::scroll(int start_row, int end_row, int start_col, int end_col, int downward, int rightward) {
  start_row = std::max(start_row, 0);
  start_col = std::max(start_col, 0);
  end_row = std::min(end_row, rows_);
  end_col = std::min(end_col, cols_);
  if (start_row >= end_row || start_col >= end_col) return;
  const int height = end_row - start_row;
  const int width = end_col - start_col;
  if (std::abs(downward) >= height || std::abs(rightward) >= width) {
    erase(start_row, end_row, start_col, end_col, false);  // the whole area scrolls away
    return;
  }
  Grid& grid = active();
  if (rightward == 0 && start_col == 0 && end_col == cols_) {
    // Whole lines: rotate them, then blank the ones that came round.
    if (downward > 0 && start_row == 0 && !alternate_) {
      for (int row = 0; row < downward; ++row) push_line(grid[static_cast<std::size_t>(row)]);
    }
    const auto first = grid.begin() + start_row;
    const auto last = grid.begin() + end_row;
    if (downward > 0) {
      std::rotate(first, first + downward, last);
      erase(end_row - downward, end_row, 0, cols_, false);
    } else {
      std::rotate(first, last + downward, last);
      erase(start_row, start_row - downward, 0, cols_, false);
    }
    return;
  }
  const int dest_col = rightward >= 0 ? start_col : start_col - rightward;
  const int src_col = rightward >= 0 ? start_col + rightward : start_col;
  const int dest_row = downward >= 0 ? start_row : start_row - downward;
  const int src_row = downward >= 0 ? start_row + downward : start_row;
  move_rect(dest_row, dest_col, src_row, src_col, height - std::abs(downward), width - std::abs(rightward));
  if (downward > 0) start_row = end_row - downward;
  else if (downward < 0) end_row = start_row - downward;
  if (rightward > 0) start_col = end_col - rightward;
  else if (rightward < 0) end_col = start_col - rightward;
  erase(start_row, end_row, start_col, end_col, false);
}

void Screen::push_line(const Line& line) {
  if (scrollback_limit_ == 0) return;
  // Blank cells at the end are not kept: most lines are far shorter than the screen.
  std::size_t used = line.size();
  while (used > 0 && line[used - 1].chars[0] == 0) --used;
  Line kept;
  if (scrollback_.size() == scrollback_limit_) {
    kept = std::move(scrollback_.front());  // its storage is reused
    scrollback_.pop_front();
  }
  kept.assign(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(used));
  for (std::size_t col = 0; col < used; ++col) {
    kept[col].width = col + 1 < line.size() && line[col + 1].chars[0] == wide_continuation ? 2 : 1;
  }
  scrollback_.push_back(std::move(kept));
}

// Scrolls the primary screen down one line and puts the newest scrollback
// line back at its top; false when the scrollback is empty.
bool Screen::pop_line_into_top() {
  if (scrollback_.empty()) return false;
  Line line = std::move(scrollback_.back());
  scrollback_.pop_back();
  scroll(0, rows_, 0, cols_, -1, 0);
  Line& top = primary_.front();
  const std::size_t count = std::min(line.size(), top.size());
  for (std::size_t col = 0; col < count; ++col) {
    if (line[col].chars[0] == wide_continuation) continue;
    std::memcpy(top[col].chars, line[col].chars, sizeof top[col].chars);
    top[col].guarded = false;
    if (line[col].width == 2 && col + 1 < top.size()) top[col + 1].chars[0] = wide_continuation;
  }
  return true;
}

// Called by the state machine before it takes the new size; `cursor_shift`
// moves its cursor with the lines that went to or came from the scrollback.
void Screen::resize_grid(int rows, int cols, int& cursor_shift) {
  const int old_rows = rows_;
  if (!alternate_ && rows < old_rows) {
    // Lines below the new bottom are kept by scrolling the screen up, as far
    // as the last line that holds text or the cursor.
    const int cursor_row = cursor().row;
    int row = old_rows - 1;
    for (; row >= rows; --row) {
      const Line& line = primary_[static_cast<std::size_t>(row)];
      const bool blank = std::all_of(line.begin(), line.end(), [](const Cell& c) { return c.chars[0] == 0; });
      if (!blank || row == cursor_row) break;
    }
    const int first_blank_row = row + 1;
    if (first_blank_row > rows) {
      scroll(0, old_rows, 0, cols_, first_blank_row - rows, 0);
      // libvterm's screen would move a cursor with text below it above the
      // top, where its state then moves memory by a negative length; it
      // stays on the top row instead.
      cursor_shift -= std::min(first_blank_row - rows, cursor_row);
    }
  }
  for (Grid* grid : {&primary_, &alternate_grid_}) {
    grid->resize(static_cast<std::size_t>(rows), Line(static_cast<std::size_t>(cols), Cell{}));
    for (Line& line : *grid) line.resize(static_cast<std::size_t>(cols), Cell{});
  }
  rows_ = rows;
  cols_ = cols;
  if (!alternate_) {
    for (int added = rows - old_rows; added > 0 && pop_line_into_top(); --added) ++cursor_shift;
  }
}

namespace {

// A row as text: an empty cell is a space, the right half of a wide character
// adds nothing, combining characters follow their base.
template <class GetCell>
std::string cells_text(int cols, GetCell get) {
  std::string out;
  out.reserve(static_cast<std::size_t>(cols));
  for (int col = 0; col < cols; ++col) {
    const std::uint32_t* chars = get(col);
    if (chars[0] == wide_continuation) continue;
    if (chars[0] == 0) {
      out.push_back(' ');
      continue;
    }
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && chars[k] != 0; ++k) append_utf8(out, chars[k]);
  }
  return out;
}

}  // namespace

std::string Screen::row_text(int row) const {
  const Line& line = active()[static_cast<std::size_t>(row)];
  return cells_text(static_cast<int>(line.size()), [&](int col) { return line[static_cast<std::size_t>(col)].chars; });
}

std::vector<std::string> Screen::lines() const {
  std::vector<std::string> out;
  if (!alternate_) {
    out.reserve(scrollback_.size() + rows_);
    for (const Line& line : scrollback_) {
      out.push_back(cells_text(static_cast<int>(line.size()), [&](int col) { return line[col].chars; }));
    }
  }
  for (int row = 0; row < rows_; ++row) out.push_back(row_text(row));
  return out;
}

}  // namespace workspace::terminal

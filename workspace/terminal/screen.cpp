#include "workspace/terminal/screen.hpp"

#include <vterm.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace workspace::terminal {
namespace {

// The parts of a cell (see Screen::Cell).
constexpr std::uint32_t guarded_bit = 1u << 31;
constexpr std::uint32_t kind_mask = 3u << 29;
constexpr std::uint32_t right_half = 1u << 29;
constexpr std::uint32_t sequence_kind = 2u << 29;
constexpr std::uint32_t value_mask = (1u << 29) - 1;

// libvterm decodes UTF-8 sequences of up to six bytes into values up to
// 2^31; the ones past U+10FFFF all read back as U+FFFD, so one stands for all.
constexpr std::uint32_t past_unicode = 0x110000;

bool blank(std::uint32_t cell) { return (cell & ~guarded_bit) == 0; }
bool is_right_half(std::uint32_t cell) { return (cell & kind_mask) == right_half; }

// ASCII characters into cells, sixteen at a time.
void write_cells(std::uint32_t* __restrict cells, const unsigned char* __restrict chars, std::size_t count,
                 std::uint32_t flags) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i with = _mm_set1_epi32(static_cast<int>(flags));
  for (; i + 16 <= count; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    auto* out = reinterpret_cast<__m128i*>(cells + i);
    _mm_storeu_si128(out, _mm_or_si128(_mm_unpacklo_epi16(low, zero), with));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(low, zero), with));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(high, zero), with));
    _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(high, zero), with));
  }
#endif
  for (; i < count; ++i) cells[i] = chars[i] | flags;
}

// The fast path follows libvterm 0.1.4's code (see vterm_mirror.hpp); any
// other version gets every byte through libvterm.
#if VTERM_VERSION_MAJOR == 0 && VTERM_VERSION_MINOR == 1
constexpr bool fast_path = true;
#else
constexpr bool fast_path = false;
#endif
// A run is split only for at least this many characters written directly,
// and probed only with room for them, the probe and the last character.
constexpr std::size_t min_fast = 8;
constexpr std::size_t min_run = min_fast + 2;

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
    screen.last_width_ = info->width;
    screen.glyph_ = {true, info->chars[0] != 0 && info->chars[1] != 0, info->protected_cell != 0, screen.shifted_,
                     pos.row, pos.col, info->width, info->chars[0]};
    screen.shifted_ = false;
    if (pos.row < 0 || pos.row >= screen.rows_ || pos.col < 0 || pos.col >= screen.cols_) return 0;
    screen.put_glyph(info->chars, info->width, info->protected_cell, pos.row, pos.col);
    return 1;
  }
  static int scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    if (rightward != 0) of(user).shifted_ = true;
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
      primary_{std::vector<Line>(static_cast<std::size_t>(rows_), Line(static_cast<std::size_t>(cols_), Cell{0}))},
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

void Screen::write(std::string_view bytes) {
  if (!forward_.empty()) {
    forward_.append(bytes);
    vterm_input_write(vt_, forward_.data(), forward_.size());
    forward_.clear();
    return;
  }
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

// Runs of printable ASCII are what most output is, and libvterm takes them a
// glyph at a time. Where the mirror says a run may be split, each stretch of
// it goes like this: libvterm gets everything before it and its first
// character (the probe, which settles a pending wrap and shows where the
// cursor is, the protection attribute and whether insert mode shifts the
// line), the grid gets the characters that fit before the last column, and
// libvterm gets a cursor-forward past them followed by the rest from the
// last of them on. Only characters that libvterm would put one
// cell right of the last without wrapping, scrolling or shifting anything
// are written directly, so grid and libvterm end as feeding the bytes whole
// would leave them.
void Screen::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!fast_path) {
    write(bytes);
    return;
  }
  mirror_.scan(bytes, plan_);
  const auto& drops = plan_.drops;
  const auto& repeats = plan_.repeats;
  std::size_t fed = 0;
  std::size_t next_drop = 0;
  std::size_t next_repeat = 0;
  constexpr auto none = std::string_view::npos;
  const auto feed_to = [&](std::size_t end) {
    for (;;) {
      const std::size_t drop = next_drop < drops.size() ? drops[next_drop] : none;
      const std::size_t repeat = next_repeat < repeats.size() ? repeats[next_repeat] : none;
      const std::size_t at = std::min(drop, repeat);
      if (at >= end) break;
      write(bytes.substr(fed, at - fed));
      fed = at + 1;
      if (at == drop) {
        ++next_drop;
        continue;
      }
      ++next_repeat;
      // A repeat of a zero-width glyph (or of none yet) would never end in
      // libvterm; CAN cancels the sequence instead, as a terminal ignores a
      // repeat with nothing to repeat.
      write(last_width_ > 0 ? std::string_view{"b"} : std::string_view{"\x18"});
    }
    if (fed < end) {
      write(bytes.substr(fed, end - fed));
      fed = end;
    }
  };
  for (const auto& run : plan_.runs) {
    std::size_t probe = run.begin;
    int misses = 0;
    while (probe < run.end && run.end - probe >= min_run && misses < 2) {
      glyph_.valid = false;
      shifted_ = false;
      feed_to(probe + 1);
      const Taken taken = take_ascii(bytes.substr(fed, run.end - fed), bytes[probe]);
      if (taken.give_up) break;
      misses = taken.count == 0 && taken.skip == 0 ? misses + 1 : 0;
      fed += taken.count;
      probe = fed + taken.skip;
    }
  }
  feed_to(bytes.size());
  write({});  // a cursor-forward still waiting (never: a run's last character is libvterm's)
}

// After the probe went through libvterm: writes the characters of `rest`
// that fit before the last column into the grid, and the cursor-forward past
// them in front of what libvterm gets next.
Screen::Taken Screen::take_ascii(std::string_view rest, char probe) {
  const Glyph glyph = glyph_;
  if (!glyph.valid || glyph.shifted || glyph.width != 1 || glyph.more ||
      glyph.first != static_cast<unsigned char>(probe)) {
    return {0, 0, true};
  }
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  // The cursor stays on the glyph at the last column (a wrap is pending, or
  // autowrap is off): the next character is another probe.
  if (pos.row != glyph.row || pos.col != glyph.col + 1) return {0, 0, false};
  // libvterm restores a saved cursor unclamped, below a screen that shrank
  // since; the grid has no such row, and libvterm's glyphs there are dropped.
  if (pos.row < 0 || pos.row >= rows_) return {0, 0, true};
  const int width = vterm_state_get_lineinfo(state_, pos.row)->doublewidth ? cols_ / 2 : cols_;
  const std::size_t room = static_cast<std::size_t>(std::max(width - 1 - pos.col, 0));
  std::size_t count = std::min(rest.size() - 1, room);
  // Too little room: libvterm takes the row's end, and the character that
  // wraps is the next probe.
  if (count < min_fast) return {0, room + 1, false};
  // Outside origin mode (the mirror's condition) cursor-forward is clamped to
  // the screen's rows and the row's last column only: it goes exactly `count`
  // columns, and cancels no pending wrap (there is none).
  char forward[16] = "\x1b[";
  char* end = std::to_chars(forward + 2, forward + sizeof forward - 1, count).ptr;
  *end++ = 'C';
  forward_.assign(forward, end);
  write_cells(active()[static_cast<std::size_t>(pos.row)].data() + pos.col,
              reinterpret_cast<const unsigned char*>(rest.data()), count, glyph.guarded ? guarded_bit : 0);
  return {count, count == room ? std::size_t{1} : std::size_t{0}, false};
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
  const Cell value = chars[1] == 0 ? std::min(chars[0], past_unicode) : sequence_cell(chars);
  line[static_cast<std::size_t>(col)] = value | (guarded ? guarded_bit : 0);
  for (int k = 1; k < width && col + k < cols_; ++k) {
    Cell& half = line[static_cast<std::size_t>(col + k)];
    half = (half & guarded_bit) | right_half;  // as libvterm's screen: the half keeps its protection
  }
}

// A character with combining characters after it: up to six of them, kept
// in the table.
Screen::Cell Screen::sequence_cell(const std::uint32_t* chars) {
  if (sequences_.size() >= sequences_limit_) collect_sequences();
  std::array<std::uint32_t, 6> entry{};
  for (std::size_t i = 0; i < entry.size() && chars[i] != 0; ++i) entry[i] = std::min(chars[i], past_unicode);
  sequences_.push_back(entry);
  return sequence_kind | static_cast<Cell>(sequences_.size() - 1);
}

// Keeps the table's entries that cells still point to, and points them at
// their new places.
void Screen::collect_sequences() {
  std::vector<std::array<std::uint32_t, 6>> kept;
  std::vector<Cell> moved(sequences_.size(), ~Cell{0});
  const auto visit = [&](Line& line) {
    for (Cell& cell : line) {
      if ((cell & kind_mask) != sequence_kind) continue;
      Cell& to = moved[cell & value_mask];
      if (to == ~Cell{0}) {
        to = static_cast<Cell>(kept.size());
        kept.push_back(sequences_[cell & value_mask]);
      }
      cell = (cell & ~value_mask) | to;
    }
  };
  for (Line& line : primary_.lines) visit(line);
  for (Line& line : alternate_grid_.lines) visit(line);
  for (Line& line : scrollback_) visit(line);
  sequences_ = std::move(kept);
  sequences_limit_ = std::max<std::size_t>(4096, 2 * sequences_.size());
}

void Screen::erase(int start_row, int end_row, int start_col, int end_col, bool selective) {
  Grid& grid = active();
  end_row = std::min(end_row, rows_);
  end_col = std::min(end_col, cols_);
  start_col = std::max(start_col, 0);
  if (start_col >= end_col) return;
  for (int row = std::max(start_row, 0); row < end_row; ++row) {
    Cell* cells = grid[static_cast<std::size_t>(row)].data();
    if (!selective) {
      std::fill(cells + start_col, cells + end_col, Cell{0});
      continue;
    }
    for (int col = start_col; col < end_col; ++col) {
      if (!(cells[col] & guarded_bit)) cells[col] = 0;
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
    for (int row = 0; row < src_row; ++row) {
      Line copy = grid[static_cast<std::size_t>(row)];
      keep_line(copy);
    }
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
      for (int row = 0; row < downward; ++row) keep_line(grid[static_cast<std::size_t>(row)]);
    }
    const int rows = static_cast<int>(grid.lines.size());
    if (start_row == 0 && end_row == rows) {
      // The whole screen, as a line feed at the bottom nearly always is.
      grid.top = static_cast<std::size_t>((static_cast<int>(grid.top) + rows + downward) % rows);
    } else if (downward > 0) {
      // Each row takes the one `downward` below; what ends up in the rows
      // that came round is blanked below.
      for (int row = start_row; row + downward < end_row; ++row) {
        std::swap(grid[static_cast<std::size_t>(row)], grid[static_cast<std::size_t>(row + downward)]);
      }
    } else {
      for (int row = end_row - 1; row + downward >= start_row; --row) {
        std::swap(grid[static_cast<std::size_t>(row)], grid[static_cast<std::size_t>(row + downward)]);
      }
    }
    if (downward > 0) erase(end_row - downward, end_row, 0, cols_, false);
    else erase(start_row, start_row - downward, 0, cols_, false);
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

// Moves `line` into the scrollback and leaves in its place a line of the
// screen's width with any content, for the caller to blank: the line the
// scrollback drops when full, so its storage goes round.
void Screen::keep_line(Line& line) {
  if (scrollback_limit_ == 0) return;
  Line recycled;
  if (scrollback_.size() == scrollback_limit_) {
    recycled = std::move(scrollback_.front());
    scrollback_.pop_front();
  }
  // Blank cells at the end are not kept: most lines are far shorter than the screen.
  std::size_t used = line.size();
  while (used > 0 && blank(line[used - 1])) --used;
  line.resize(used);
  scrollback_.push_back(std::move(line));
  recycled.resize(static_cast<std::size_t>(cols_));
  line = std::move(recycled);
}

// Scrolls the primary screen down one line and puts the newest scrollback
// line back at its top; false when the scrollback is empty.
bool Screen::pop_line_into_top() {
  if (scrollback_.empty()) return false;
  Line line = std::move(scrollback_.back());
  scrollback_.pop_back();
  scroll(0, rows_, 0, cols_, -1, 0);
  Line& top = primary_[0];
  const std::size_t count = std::min(line.size(), top.size());
  for (std::size_t col = 0; col < count; ++col) {
    if (is_right_half(line[col])) continue;
    top[col] = line[col] & ~guarded_bit;
    // A cell followed by a right half was wide when the line left the screen.
    const bool wide = col + 1 < line.size() && is_right_half(line[col + 1]);
    if (wide && col + 1 < top.size()) top[col + 1] = (top[col + 1] & guarded_bit) | right_half;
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
      const bool empty = std::all_of(line.begin(), line.end(), blank);
      if (!empty || row == cursor_row) break;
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
    grid->straighten();
    grid->lines.resize(static_cast<std::size_t>(rows), Line(static_cast<std::size_t>(cols), Cell{0}));
    for (Line& line : grid->lines) line.resize(static_cast<std::size_t>(cols), Cell{0});
  }
  rows_ = rows;
  cols_ = cols;
  if (!alternate_) {
    for (int added = rows - old_rows; added > 0 && pop_line_into_top(); --added) ++cursor_shift;
  }
}

void Screen::Grid::straighten() {
  std::rotate(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(top), lines.end());
  top = 0;
}

// A cell as text: a blank is a space, the right half of a wide character
// adds nothing, combining characters follow their base.
void Screen::append_cell_text(std::string& out, Cell cell) const {
  switch (cell & kind_mask) {
    case right_half:
      return;
    case sequence_kind:
      for (const std::uint32_t c : sequences_[cell & value_mask]) {
        if (c == 0) break;
        append_utf8(out, c);
      }
      return;
    default:
      if (blank(cell)) out.push_back(' ');
      else append_utf8(out, cell & value_mask);
  }
}

std::string Screen::line_text(const Line& line) const {
  std::string out;
  out.reserve(line.size());
  for (const Cell cell : line) append_cell_text(out, cell);
  return out;
}

std::string Screen::row_text(int row) const { return line_text(active()[static_cast<std::size_t>(row)]); }

std::vector<std::string> Screen::lines() const {
  std::vector<std::string> out;
  if (!alternate_) {
    out.reserve(scrollback_.size() + rows_);
    for (const Line& line : scrollback_) out.push_back(line_text(line));
  }
  for (int row = 0; row < rows_; ++row) out.push_back(row_text(row));
  return out;
}

}  // namespace workspace::terminal

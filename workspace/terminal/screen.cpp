#include "workspace/terminal/screen.hpp"

#include <vterm.h>

#include <algorithm>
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

Screen::Screen(std::uint16_t rows, std::uint16_t cols, std::size_t scrollback)
    : rows_(at_least_one(rows)), cols_(at_least_one(cols)), scrollback_limit_(scrollback) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, discard_output, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  static const VTermScreenCallbacks callbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = [](VTermProp prop, VTermValue* value, void* self) {
        return on_settermprop(prop, value, self);
      },
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = [](int cols, const VTermScreenCell* cells, void* self) {
        return on_pushline(cols, cells, self);
      },
      .sb_popline = [](int cols, VTermScreenCell* cells, void* self) { return on_popline(cols, cells, self); },
  };
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_reset(screen_, 1);
}

Screen::~Screen() { vterm_free(vt_); }

void Screen::feed(std::string_view bytes) {
  if (!bytes.empty()) vterm_input_write(vt_, bytes.data(), bytes.size());
}

void Screen::resize(std::uint16_t rows, std::uint16_t cols) {
  rows_ = at_least_one(rows);
  cols_ = at_least_one(cols);
  vterm_set_size(vt_, rows_, cols_);
}

Cursor Screen::cursor() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return {pos.row, pos.col};
}

int Screen::on_settermprop(int prop, void* value, void* self) {
  if (prop == VTERM_PROP_ALTSCREEN) static_cast<Screen*>(self)->alternate_ = static_cast<VTermValue*>(value)->boolean;
  return 1;
}

int Screen::on_pushline(int cols, const void* raw, void* self) {
  auto* screen = static_cast<Screen*>(self);
  if (screen->scrollback_limit_ == 0) return 1;
  const auto* cells = static_cast<const VTermScreenCell*>(raw);
  // Blank cells at the end are not kept: most lines are far shorter than the screen.
  int used = cols;
  while (used > 0 && cells[used - 1].chars[0] == 0) --used;
  Line line(used);
  for (int i = 0; i < used; ++i) {
    std::memcpy(line[i].chars, cells[i].chars, sizeof line[i].chars);
    line[i].width = cells[i].width;
  }
  if (screen->scrollback_.size() == screen->scrollback_limit_) screen->scrollback_.pop_front();
  screen->scrollback_.push_back(std::move(line));
  return 1;
}

int Screen::on_popline(int cols, void* raw, void* self) {
  auto* screen = static_cast<Screen*>(self);
  if (screen->scrollback_.empty()) return 0;
  auto* cells = static_cast<VTermScreenCell*>(raw);
  const Line& line = screen->scrollback_.back();
  for (int i = 0; i < cols; ++i) {
    VTermScreenCell& cell = cells[i];
    std::memset(&cell, 0, sizeof cell);
    cell.fg.type = VTERM_COLOR_DEFAULT_FG;
    cell.bg.type = VTERM_COLOR_DEFAULT_BG;
    cell.width = 1;
    if (static_cast<std::size_t>(i) < line.size() && line[i].chars[0] != wide_continuation) {
      std::memcpy(cell.chars, line[i].chars, sizeof cell.chars);
      cell.width = line[i].width;
    }
  }
  screen->scrollback_.pop_back();
  return 1;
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
  VTermScreenCell cell;
  return cells_text(cols_, [&](int col) {
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell.chars;
  });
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

// Read-back of a terminal as plain text, the choice of terminal for the
// agent's tools, and the check of a command line before it is typed.
#include <string>
#include <string_view>

#include "platform/json/json.hpp"
#include "workspace/terminal/session.hpp"
#include "workspace/terminal/terminals.hpp"

namespace workspace::terminal {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Removes trailing Unicode White_Space. Row texts are built by us and are
// valid UTF-8, so stepping back over continuation bytes finds each start.
void trim_end(std::string& line) {
  while (!line.empty()) {
    std::size_t start = line.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(line[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(line[start]);
    char32_t c;
    if (lead < 0x80) {
      c = lead;
    } else {
      int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
      c = lead & (0x3F >> extra);
      for (int k = 1; k <= extra && start + k < line.size(); ++k) {
        c = (c << 6) | (static_cast<unsigned char>(line[start + k]) & 0x3F);
      }
    }
    if (!is_white_space(c)) return;
    line.resize(start);
  }
}

}  // namespace

std::optional<std::uint32_t> Terminals::pick(std::optional<std::uint32_t> id) {
  if (id) return id;
  const auto all = list();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->running) return it->id;
  }
  return std::nullopt;
}

tl::expected<std::string, std::string> Terminals::read_text(std::uint32_t id, std::size_t n) {
  std::vector<std::string> lines;
  {
    std::lock_guard lock{lock_};
    auto session = find_locked(id);
    if (!session) return tl::unexpected(no_terminal(id));
    std::lock_guard output_lock{session->shared->output_lock};
    lines = session->shared->output.screen.lines();
  }
  for (auto& line : lines) trim_end(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  const std::size_t first = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

tl::expected<void, std::string> check_command(std::string_view command) {
  if (platform::text::trim(command).empty()) return tl::unexpected(std::string{"`command` is empty."});
  for (std::size_t i = 0; i < command.size(); ++i) {
    const auto b = static_cast<unsigned char>(command[i]);
    const bool c0 = b < 0x20 || b == 0x7F;
    // U+0080..U+009F are C2 80..C2 9F in UTF-8.
    const bool c1 = b == 0xC2 && i + 1 < command.size() && static_cast<unsigned char>(command[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(command[i + 1]) <= 0x9F;
    if (c0 || c1) return tl::unexpected(std::string{"`command` must be one line with no control characters."});
  }
  return {};
}

std::string shell_title(std::string_view shell) {
  // The last normal component: trailing separators and "." components do not
  // count; ".." or nothing at all means there is no file name.
  std::string_view rest = shell;
  std::string_view name;
  while (!rest.empty()) {
    const std::size_t slash = rest.rfind('/');
    std::string_view part = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
    if (part.empty() || (part == "." && !rest.empty())) continue;
    name = part;
    break;
  }
  if (name.empty() || name == "." || name == "..") return platform::text::lossy_utf8(shell);
  const std::size_t dot = name.rfind('.');
  std::string_view stem = (dot == std::string_view::npos || dot == 0) ? name : name.substr(0, dot);
  return platform::text::lossy_utf8(stem);
}

}  // namespace workspace::terminal

#include "computer/tree.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <span>
#include <unordered_map>

#include "computer/unicode.hpp"
#include "platform/json/json.hpp"

namespace computer_tree {
namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t budgets[] = {unlimited, 8, 6, 4, 3, 2};

// Whether a node has a control somewhere below it, worked out once per render
// so the numbering and the shown tests stay linear in the tree's size.
class Facts {
 public:
  explicit Facts(const std::vector<UiNode>& nodes) { holds_control(nodes); }

  bool leads_to_control(const UiNode& node) const { return below_.at(&node); }
  bool numbered(const UiNode& node) const { return node.control || (!node.name.empty() && leads_to_control(node)); }
  bool shown(const UiNode& node, bool all) const {
    return numbered(node) || (all && (!node.name.empty() || !node.value.empty()));
  }

 private:
  bool holds_control(const std::vector<UiNode>& nodes) {
    bool any = false;
    for (const auto& node : nodes) {
      bool below = holds_control(node.children);
      below_[&node] = below;
      any = any || node.control || below;
    }
    return any;
  }

  std::unordered_map<const UiNode*, bool> below_;
};

void numbered(const Facts& facts, const std::vector<UiNode>& nodes, std::vector<const UiNode*>& out) {
  for (const auto& node : nodes) {
    if (facts.numbered(node)) out.push_back(&node);
    numbered(facts, node.children, out);
  }
}

std::uint64_t count_shown(const Facts& facts, const std::vector<UiNode>& nodes, bool all) {
  std::uint64_t count = 0;
  for (const auto& node : nodes) count += (facts.shown(node, all) ? 1 : 0) + count_shown(facts, node.children, all);
  return count;
}

struct Writer {
  const Facts& facts;
  std::vector<std::string> lines;
  std::uint64_t budget;
  std::uint64_t counter;
  std::uint32_t snapshot_number;
  bool all;
  bool summarised = false;

  void write(const std::vector<UiNode>& nodes, std::uint64_t depth) {
    for (const auto& node : nodes) {
      bool is_numbered = facts.numbered(node);
      if (is_numbered) ++counter;
      std::uint64_t number = counter;
      if (!facts.shown(node, all)) {
        write(node.children, depth);
        continue;
      }
      std::string line(depth * 2, ' ');
      line += label(node);
      if (!node.value.empty() && node.value != node.name) {
        line += " = \"" + escape(shorten(node.value, 60)) + "\"";
      }
      std::vector<std::string_view> flags;
      if (node.focused) flags.push_back("focused");
      if (node.selected) flags.push_back("selected");
      if (node.disabled) flags.push_back("disabled");
      if (!flags.empty()) line += fmt::format(" [{}]", fmt::join(flags, ", "));
      bool summarise = false;
      if (depth + 1 >= budget) {
        if (auto inside = count_shown(facts, node.children, all); inside > 0) {
          line += fmt::format(" (+{} inside)", inside);
          summarised = summarise = true;
        }
      }
      if (is_numbered) line += fmt::format(" @s{}:e{}", snapshot_number, number);
      lines.push_back(std::move(line));
      if (summarise) {
        skip(node.children);
      } else {
        write(node.children, depth + 1);
      }
    }
  }

  // Keeps the numbers after a summarised region equal to a full rendering's.
  void skip(const std::vector<UiNode>& nodes) {
    for (const auto& node : nodes) {
      if (facts.numbered(node)) ++counter;
      skip(node.children);
    }
  }
};

// Digits with an optional leading "+", as the agent may write them.
template <class Number>
std::optional<Number> parse_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string shorten(std::string_view text, std::size_t max) {
  std::string joined;
  std::size_t chars = 0;
  bool pending_blank = false;
  bool cut = false;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    char32_t c = computer_text::next_char(text, at);
    if (computer_text::is_white_space(c)) {
      pending_blank = !joined.empty();
      continue;
    }
    std::size_t needed = pending_blank ? 2 : 1;
    if (chars + needed > max) {
      // Only the blank may still fit; it is kept, as the cut text would keep it.
      if (pending_blank && chars < max) joined += ' ';
      cut = true;
      break;
    }
    if (pending_blank) joined += ' ';
    pending_blank = false;
    joined.append(text.substr(start, at - start));
    chars += needed;
  }
  if (cut) joined += "\u2026";
  return joined;
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    char32_t c = computer_text::next_char(text, at);
    switch (c) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\r':
        // A CR LF pair is one line break.
        if (at < text.size() && text[at] == '\n') ++at;
        out += "\\n";
        break;
      case U'\n':
      case U'\x0B':
      case U'\x0C':
      case U'\x85':
      case U'\u2028':
      case U'\u2029': out += "\\n"; break;
      default: out.append(text.substr(start, at - start));
    }
  }
  return out;
}

std::string label(const UiNode& node) {
  std::string name = shorten(node.name, 80);
  if (name.empty()) return node.role;
  return node.role + " \"" + escape(name) + "\"";
}

tl::expected<Rendered, std::string> render(const UiTree& tree, std::uint32_t snapshot,
                                           std::optional<std::uint64_t> root, bool all) {
  Facts facts(tree.nodes);
  std::vector<const UiNode*> numbered_nodes;
  numbered(facts, tree.nodes, numbered_nodes);
  std::vector<RefEntry> refs;
  refs.reserve(numbered_nodes.size());
  for (const UiNode* node : numbered_nodes) refs.push_back(RefEntry{label(*node), node->id});

  std::vector<UiNode> root_list;
  const std::vector<UiNode>* list = &tree.nodes;
  std::uint64_t start_counter = 0;
  std::span<const std::uint64_t> tried(budgets);
  if (root) {
    if (*root == 0 || *root > numbered_nodes.size()) {
      return tl::unexpected(std::string("That ref is not in the latest snapshot. Take a new one."));
    }
    // A copy keeps the subtree's own nodes out of the whole tree's facts, so
    // they are worked out again for the copy.
    root_list.push_back(*numbered_nodes[*root - 1]);
    list = &root_list;
    start_counter = *root - 1;
    tried = tried.first(1);
  }
  Facts list_facts(*list);

  std::optional<Writer> kept;
  for (std::uint64_t budget : tried) {
    Writer writer{list_facts, {}, budget, start_counter, snapshot, all};
    writer.write(*list, 0);
    bool fits = writer.lines.size() <= max_lines;
    kept.emplace(std::move(writer));
    if (fits) break;
  }

  std::string text = fmt::format("{} (snapshot s{}, {} refs)\n", escape(tree.app), snapshot, refs.size());
  const auto& lines = kept->lines;
  std::size_t written = std::min(lines.size(), max_lines);
  for (std::size_t i = 0; i < written; ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  if (lines.size() > written) {
    text += fmt::format("\n\u2026 {} more lines. Pass `root` with a ref above to read one region.",
                        lines.size() - written);
  } else if (kept->summarised) {
    text += "\nPass `root` with a ref to read a region marked (+N inside).";
  }
  if (tree.truncated) text += "\nThe window was too large to read fully. Use `root` or `screenshot` for the rest.";
  if (!root) {
    std::size_t described = 0;
    for (const auto& ref : refs) {
      if (ref.label.rfind("menubaritem", 0) != 0) ++described;
    }
    if (described <= 2) {
      text += "\nThis app describes almost nothing to the system. Use `screenshot` and coordinates for it.";
    }
    if (!tree.other_apps.empty()) {
      std::vector<std::string> names;
      for (const auto& name : tree.other_apps) names.push_back(escape(name));
      text += fmt::format("\nOther open apps: {}", fmt::join(names, ", "));
    }
  }
  return Rendered{std::move(text), std::move(refs)};
}

namespace {

// Unicode lower case; names and the agent's text are UTF-8 already, anything
// else is lowered in ASCII only.
std::string lower(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  gchar* lowered = g_utf8_strdown(text.data(), static_cast<gssize>(text.size()));
  std::string out(lowered);
  g_free(lowered);
  return out;
}

bool holds_control(const std::vector<UiNode>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(),
                     [](const UiNode& child) { return child.control || holds_control(child.children); });
}

bool gather(const std::vector<UiNode>& nodes, std::vector<std::string>& out) {
  for (const auto& node : nodes) {
    if (out.size() >= 3) return false;
    const std::string& text = node.name.empty() ? node.value : node.name;
    if (!text.empty() && std::find(out.begin(), out.end(), text) == out.end()) out.push_back(text);
    if (!gather(node.children, out)) return false;
  }
  return true;
}

}  // namespace

tl::expected<std::size_t, std::string> pick_app(const std::vector<std::string>& names,
                                                const std::optional<std::string>& wanted) {
  std::string_view text = wanted ? platform::text::trim(*wanted) : std::string_view();
  if (text.empty()) return 0;
  const std::string needle = lower(text);
  std::vector<std::string> lowered;
  lowered.reserve(names.size());
  for (const auto& name : names) lowered.push_back(lower(name));
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i] == needle) return i;
  }
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    if (lowered[i].find(needle) != std::string::npos) return i;
  }
  std::vector<std::string> escaped;
  escaped.reserve(names.size());
  for (const auto& name : names) escaped.push_back(escape(name));
  return tl::unexpected(fmt::format("No open app is called `{}`. Open apps: {}.", text, fmt::join(escaped, ", ")));
}

void gather_text(const std::vector<UiNode>& nodes, std::vector<std::string>& out) { gather(nodes, out); }

void settle_control(UiNode& node) {
  if (!node.control) return;
  if (node.name.empty()) {
    std::vector<std::string> texts;
    gather_text(node.children, texts);
    node.name = fmt::format("{}", fmt::join(texts, ", "));
  }
  if (!holds_control(node.children)) node.children.clear();
}

tl::expected<std::pair<std::uint32_t, std::uint64_t>, std::string> parse_ref(std::string_view text) {
  auto fail = [&] {
    return tl::unexpected(
        fmt::format("`{}` is not a ref. Refs look like @s3:e8 and come from `snapshot`.", text));
  };
  std::string_view rest = platform::text::trim(text);
  if (rest.substr(0, 2) != "@s") return fail();
  rest.remove_prefix(2);
  auto split = rest.find(":e");
  if (split == std::string_view::npos) return fail();
  auto snapshot = parse_number<std::uint32_t>(rest.substr(0, split));
  auto element = parse_number<std::uint64_t>(rest.substr(split + 2));
  if (!snapshot || !element || *element == 0) return fail();
  return std::pair{*snapshot, *element};
}

}  // namespace computer_tree

// Snapshot text: turns one application's accessibility tree into the compact
// text the agent reads, numbers the nodes it may act on (@s{N}:e{k}) and reads
// such references back; also the walk's pure steps (choosing the application,
// tidying a control). Pure functions, no I/O; the tree walk that fills
// `UiTree` lives with the accessibility reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace computer_tree {

struct UiNode {
  std::string role;
  std::string name;
  std::string value;
  std::vector<UiNode> children;
  std::uint64_t id = 0;
  bool control = false;
  bool focused = false;
  bool disabled = false;
  bool selected = false;
};

struct UiTree {
  std::string app;
  std::vector<std::string> other_apps;
  std::vector<UiNode> nodes;
  bool truncated = false;
};

struct RefEntry {
  std::string label;
  std::uint64_t id = 0;
  bool operator==(const RefEntry&) const = default;
};

struct Rendered {
  std::string text;
  std::vector<RefEntry> refs;
};

inline constexpr std::size_t max_lines = 220;

// Collapses runs of Unicode white space to one blank, trims, and cuts to
// `max` characters followed by "…".
std::string shorten(std::string_view text, std::size_t max);

// Other applications choose their names and values; written into our text
// as they are, a name could end a quotation early or start a line that looks
// like another control with its own ref. A backslash, a quotation mark and a
// line break are therefore written as \\, \" and \n.
std::string escape(std::string_view text);

// role, or role "name" with the name shortened to 80 characters and escaped.
std::string label(const UiNode& node);

tl::expected<Rendered, std::string> render(const UiTree& tree, std::uint32_t snapshot,
                                           std::optional<std::uint64_t> root, bool all);

// The index of the application the agent asked for among the listed names
// (active applications first): the first one when nothing is asked, else the
// first whose name equals the trimmed text in lower case, else the first
// whose name contains it.
tl::expected<std::size_t, std::string> pick_app(const std::vector<std::string>& names,
                                                const std::optional<std::string>& wanted);

// An unnamed control takes its name from the texts below it; a control whose
// subtree holds no further control loses its children.
void settle_control(UiNode& node);

// Up to three distinct texts (names, else values) of `nodes`, in pre-order.
void gather_text(const std::vector<UiNode>& nodes, std::vector<std::string>& out);

// (snapshot number, element number) of a text such as "@s3:e8".
tl::expected<std::pair<std::uint32_t, std::uint64_t>, std::string> parse_ref(std::string_view text);

}  // namespace computer_tree

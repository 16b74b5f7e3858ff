// Snapshot text: turns one application's accessibility tree into the compact
// text the agent reads, numbers the nodes it may act on (@s{N}:e{k}) and reads
// such references back. Pure functions, no I/O; the tree walk that fills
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

// (snapshot number, element number) of a text such as "@s3:e8".
tl::expected<std::pair<std::uint32_t, std::uint64_t>, std::string> parse_ref(std::string_view text);

}  // namespace computer_tree

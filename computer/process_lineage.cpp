#include "computer/process_lineage.hpp"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace computer_linux_atspi {

std::optional<std::uint32_t> parent_pid(std::uint32_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // ") S 1234 …": the state, then the parent id.
  std::string_view rest = std::string_view(stat).substr(close + 1);
  auto state_end = rest.find_first_not_of(' ');
  if (state_end == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(state_end);
  auto blank = rest.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(blank + 1);
  std::uint32_t parent = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parent);
  if (error != std::errc{} || end == rest.data()) return std::nullopt;
  return parent;
}

std::optional<std::string> executable_name(std::uint32_t pid) {
  std::error_code error;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return std::nullopt;
  std::string name = target.filename().string();
  constexpr std::string_view deleted = " (deleted)";
  if (name.size() >= deleted.size() && name.compare(name.size() - deleted.size(), deleted.size(), deleted) == 0) {
    name.resize(name.size() - deleted.size());
  }
  return name;
}

bool passes_through(std::string_view executable) {
  if (executable == "bwrap") return true;
  return executable.starts_with("WebKit") && executable.ends_with("Process");
}

bool spawned_through_webkit(std::uint32_t pid,
                            const std::function<computer_input::Result<bool>(std::uint32_t)>& is_ours) {
  std::uint32_t current = pid;
  for (int step = 0; step < max_lineage_steps; ++step) {
    auto name = executable_name(current);
    if (!name || !passes_through(*name)) return false;
    auto parent = parent_pid(current);
    if (!parent || *parent == 0) return false;
    current = *parent;
    auto ours = is_ours(current);
    if (ours && *ours) return true;
  }
  return false;
}

}  // namespace computer_linux_atspi

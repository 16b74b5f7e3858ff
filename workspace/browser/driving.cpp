#include "workspace/browser/driving.hpp"

#include <glib.h>

#include <array>
#include <memory>

#include <fmt/format.h>

namespace workspace::browser {

asio::awaitable<Result<Json>> devtools(std::string, std::string, Json) {
  co_return tl::unexpected(std::string{devtools_unavailable});
}

std::optional<KeyCode> key_code(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::string_view key;
    int code;
  };
  static constexpr std::array<Entry, 18> table{{
      {"enter", "Enter", 13},         {"return", "Enter", 13},       {"tab", "Tab", 9},
      {"esc", "Escape", 27},          {"escape", "Escape", 27},      {"backspace", "Backspace", 8},
      {"up", "ArrowUp", 38},          {"arrowup", "ArrowUp", 38},    {"down", "ArrowDown", 40},
      {"arrowdown", "ArrowDown", 40}, {"left", "ArrowLeft", 37},     {"arrowleft", "ArrowLeft", 37},
      {"right", "ArrowRight", 39},    {"arrowright", "ArrowRight", 39}, {"home", "Home", 36},
      {"end", "End", 35},             {"pageup", "PageUp", 33},      {"pagedown", "PageDown", 34},
  }};
  std::unique_ptr<char, decltype(&g_free)> folded{
      g_utf8_strdown(name.data(), static_cast<gssize>(name.size())), &g_free};
  std::string_view lower = folded ? std::string_view{folded.get()} : std::string_view{};
  for (const auto& entry : table) {
    if (entry.name != lower) continue;
    return KeyCode{std::string{entry.key}, entry.code, entry.key == "Enter" ? "\r" : ""};
  }
  return std::nullopt;
}

std::vector<std::string> element_list(const Json& elements) {
  std::vector<std::string> out;
  if (!elements.is_array()) return out;
  for (const auto& entry : elements) {
    if (entry.is_string()) out.push_back(entry.get<std::string>());
  }
  return out;
}

Page page_from(const Json& answer) {
  auto text_of = [&answer](const char* key) {
    if (!answer.is_object()) return std::string{};
    auto found = answer.find(key);
    return found != answer.end() && found->is_string() ? found->get<std::string>() : std::string{};
  };
  Page page;
  page.title = text_of("title");
  page.url = text_of("url");
  page.text = text_of("text");
  if (answer.is_object()) {
    auto truncated = answer.find("truncated");
    page.truncated = truncated != answer.end() && truncated->is_boolean() && truncated->get<bool>();
    auto elements = answer.find("elements");
    if (elements != answer.end()) page.elements = element_list(*elements);
  }
  return page;
}

Result<Json> evaluation_result(const Json& answer) {
  if (answer.is_object() && answer.contains("exceptionDetails")) {
    const auto& details = answer["exceptionDetails"];
    if (details.is_object()) {
      auto exception = details.find("exception");
      if (exception != details.end() && exception->is_object()) {
        auto description = exception->find("description");
        if (description != exception->end() && description->is_string()) {
          return tl::unexpected(description->get<std::string>());
        }
      }
      auto text = details.find("text");
      if (text != details.end() && text->is_string()) return tl::unexpected(text->get<std::string>());
    }
    return tl::unexpected(std::string{"The page script failed."});
  }
  if (!answer.is_object()) return Json(nullptr);
  auto result = answer.find("result");
  if (result == answer.end() || !result->is_object()) return Json(nullptr);
  auto value = result->find("value");
  return value == result->end() ? Json(nullptr) : *value;
}

std::string element_gone(std::uint64_t n) {
  return fmt::format("Element {} is gone. Use browser_read to get fresh element numbers.", n);
}

}  // namespace workspace::browser

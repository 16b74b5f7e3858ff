// A bridge request line into the checks it passes before anything is served
// (UTF-8, JSON within the nesting limit, an object, the token) and into what
// a checked request asks for, then its arguments into every decoding the
// workspace tools make. A line is accepted only with the exact token; what
// is asked is what the request says; each argument reads within its bounds.
#include "platform/fuzz/fuzz.hpp"
#include "workspace/bridge/request.hpp"
#include "workspace/bridge/tool_args.hpp"

namespace {

using platform::json::Json;
namespace tool_args = workspace::tool_args;

// The token of the bridge's tests; the seeds carry it.
constexpr std::string_view token = "0f8fad5b-d9cb-469f-a165-70867728950e";

bool is_component(std::string_view part) { return !part.empty() && part != "."; }

// What resolve_path gives: valid UTF-8, absolute exactly when the joined path
// was, no empty or "." component past a leading "./", and itself again when
// resolved on its own.
void check_resolved(const std::optional<std::string>& root, const std::string& path) {
  const auto full = workspace::resolve_path(root, path);
  FUZZ_CHECK(platform::text::is_valid_utf8(full));
  const bool alone = !root || root->empty() || path.starts_with('/');
  const std::string joined = alone ? path : *root + "/" + path;
  FUZZ_CHECK(full.starts_with('/') == joined.starts_with('/'));
  std::string_view rest = full;
  if (rest.starts_with('/')) rest.remove_prefix(1);
  if (rest.starts_with("./")) rest.remove_prefix(2);
  else if (rest == ".") rest = {};
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    FUZZ_CHECK(is_component(rest.substr(0, slash)));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    FUZZ_CHECK(slash == std::string_view::npos || !rest.empty());
  }
  FUZZ_CHECK(workspace::resolve_path(std::nullopt, full) == full);
}

void check_args(const Json& args) {
  const auto* object = args.is_object() ? &args : nullptr;
  auto has = [object](const char* key) { return object != nullptr && object->contains(key); };

  if (auto id = tool_args::terminal(args)) FUZZ_CHECK(has("id") && args["id"].get<std::uint64_t>() == *id);
  const auto lines = tool_args::lines(args);
  FUZZ_CHECK(lines <= 2000);
  if (!has("lines")) FUZZ_CHECK(lines == 200);
  const auto wait = tool_args::wait(args);
  FUZZ_CHECK(wait.count() >= 0 && wait.count() <= 30000);
  if (!has("wait_ms")) FUZZ_CHECK(wait.count() == 10000);

  if (auto element = tool_args::element(args)) FUZZ_CHECK(has("element") && args["element"].is_number_integer());
  for (const char* key : {"x", "y"}) {
    const auto number = tool_args::number(args, key);
    FUZZ_CHECK(number.has_value() == (has(key) && args[key].is_number()));
    // The click's detail shows the member as compact JSON, which reads back as it.
    const auto shown = tool_args::compact(args, key);
    auto again = platform::json::parse(shown);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(has(key) ? *again == args[key] : again->is_null());
  }
  const auto pixels = tool_args::pixels(args);
  FUZZ_CHECK(pixels >= -20000 && pixels <= 20000);
  for (const char* key : {"url", "text", "key", "command", "path"}) {
    const auto text = tool_args::text(args, key);
    FUZZ_CHECK(text.has_value() == (has(key) && args[key].is_string()));
    if (text) FUZZ_CHECK(*text == args[key].get_ref<const std::string&>());
  }

  // files_open's path against the explorer's root (taken from the arguments here).
  if (auto path = tool_args::text(args, "path")) {
    check_resolved(std::nullopt, *path);
    check_resolved(tool_args::text(args, "root"), *path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = workspace::bridge::checked_request(token, line);
  if (!request) return 0;

  // Accepted: UTF-8 JSON whose token is exactly the bridge's, and no other.
  FUZZ_CHECK(platform::text::is_valid_utf8(line));
  FUZZ_CHECK(request->is_object());
  const auto& given = (*request)["token"];
  FUZZ_CHECK(given.is_string() && given.get_ref<const std::string&>() == token);
  std::string other{token};
  other.back() ^= 1;
  FUZZ_CHECK(!workspace::bridge::checked_request(other, line));
  FUZZ_CHECK(!workspace::bridge::checked_request(token.substr(1), line));

  // What it asks for is what it says.
  const Json copy = *request;
  const auto asked = workspace::bridge::asked_of(std::move(*request));
  const auto guard = copy.find("guard");
  if (guard != copy.end() && guard->is_string()) {
    FUZZ_CHECK(asked.guard == guard->get<std::string>());
    return 0;
  }
  FUZZ_CHECK(!asked.guard);
  const auto tool = copy.find("tool");
  FUZZ_CHECK(asked.tool == (tool != copy.end() && tool->is_string() ? tool->get<std::string>() : std::string{}));
  const auto args = copy.find("args");
  FUZZ_CHECK(args != copy.end() ? asked.args == *args : asked.args.is_null());
  (void)platform::json::dump(asked.args);

  check_args(asked.args);
  return 0;
}

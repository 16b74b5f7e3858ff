// A harness line into the connection's two readers: the one-pass scan that
// passes plain notifications on as their text, and the full parse that reads
// everything else. Whenever the scan accepts, the full reader must read the
// same notification: the page and the bus get the same thing either way.
#include "harness/notification_scan.hpp"
#include "platform/fuzz/fuzz.hpp"
#include "platform/json/json.hpp"

namespace {

using platform::json::Json;

std::optional<std::string> thread_id_of(const Json& params) {
  if (!params.is_object()) return std::nullopt;
  if (auto id = params.find("threadId"); id != params.end() && id->is_string()) return id->get<std::string>();
  if (auto thread = params.find("thread"); thread != params.end() && thread->is_object()) {
    if (auto id = thread->find("id"); id != thread->end() && id->is_string()) return id->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto full = platform::json::parse(line);
  if (full) (void)platform::json::dump(*full);  // the writer must take whatever the reader gave
  // The line reader ends the connection on invalid UTF-8; such a line never gets here.
  if (!platform::text::is_valid_utf8(line)) return 0;
  const auto plain = harness::scan_plain_notification(line);
  if (!plain) return 0;
  FUZZ_CHECK(full.has_value());
  FUZZ_CHECK(full->is_object() && !full->contains("id"));
  const auto& method = (*full)["method"];
  FUZZ_CHECK(method.is_string() && method.get<std::string>() == plain->method);
  FUZZ_CHECK(platform::json::dump(method) == plain->method_json);
  if (auto params = full->find("params"); params == full->end()) {
    FUZZ_CHECK(plain->params.empty());
    FUZZ_CHECK(!plain->thread_id);
  } else {
    FUZZ_CHECK(platform::json::dump(*params) == plain->params);
    const auto id = thread_id_of(*params);
    FUZZ_CHECK(id.has_value() == plain->thread_id.has_value());
    if (id) FUZZ_CHECK(*id == *plain->thread_id);
  }
  return 0;
}

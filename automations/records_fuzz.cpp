// An automation record (TOML) and a run history (JSON) into their readers.
// What reads back must write back byte for byte: writing a record that was
// read, reading that text and writing it again gives the same text.
#include "automations/records.hpp"
#include "platform/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto automation = automations::automation_from_toml(text)) {
    const auto written = automations::to_toml(*automation);
    auto again = automations::automation_from_toml(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(automations::to_toml(*again) == written);
    // The page's form of the same record reads back too.
    auto json = platform::json::parse(automations::to_json_text(*automation));
    FUZZ_CHECK(json.has_value());
    auto from_json = automations::automation_from_json(*json);
    FUZZ_CHECK(from_json.has_value());
    FUZZ_CHECK(automations::to_toml(*from_json) == written);
  }
  if (auto runs = automations::runs_from_json_text(text)) {
    const auto written = automations::runs_to_json_text(*runs);
    auto again = automations::runs_from_json_text(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(automations::runs_to_json_text(*again) == written);
  }
  return 0;
}

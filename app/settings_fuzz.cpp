// `settings.json` into its reader: a file that reads writes back in the
// client's own form, which reads back to the same setting.
#include "app/settings.hpp"
#include "platform/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto settings = app::parse_settings(text);
  if (!settings) return 0;
  const auto written = app::written_form(*settings);
  auto again = app::parse_settings(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(app::written_form(*again) == written);
  if (platform::text::is_valid_utf8(settings->brivane_path.value_or(""))) FUZZ_CHECK(again->brivane_path == settings->brivane_path);
  return 0;
}

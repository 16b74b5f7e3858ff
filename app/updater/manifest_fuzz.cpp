// A release manifest (the update server's answer) into its strict reader and
// what `updater_check` makes of it. A manifest that reads writes back as JSON
// that reads to the same release; a refusal is the parser's text or one of
// the reader's own; the version comparison and the update's facts follow
// from the release read.
#include "app/updater/manifest.hpp"
#include "platform/fuzz/fuzz.hpp"

namespace {

using platform::json::Json;
using platform::json::Record;
using namespace updater;

Json written(const Latest& latest) {
  Json downloads = Json::array();
  for (const auto& d : latest.downloads) {
    Json entry{{"build", d.build}, {"url", d.url}};
    if (d.size) entry["size"] = *d.size;
    entry["sha256"] = d.sha256 ? Json(*d.sha256) : Json(nullptr);
    downloads.push_back(std::move(entry));
  }
  return Json{{"version", latest.version},
              {"release_notes", latest.release_notes ? Json(*latest.release_notes) : Json(nullptr)},
              {"downloads", std::move(downloads)}};
}

bool same(const Latest& a, const Latest& b) {
  if (a.version != b.version || a.release_notes != b.release_notes || a.downloads.size() != b.downloads.size()) return false;
  for (std::size_t i = 0; i < a.downloads.size(); ++i) {
    const auto &x = a.downloads[i], &y = b.downloads[i];
    if (x.build != y.build || x.url != y.url || x.size != y.size || x.sha256 != y.sha256) return false;
  }
  return true;
}

void check_refusal(std::string_view text, const std::string& error) {
  if (auto parsed = platform::json::parse(text); !parsed) {
    FUZZ_CHECK(error == parsed.error());
    return;
  }
  if (error.starts_with("missing field `")) {
    FUZZ_CHECK(error == "missing field `version`" || error == "missing field `build`" || error == "missing field `url`");
    return;
  }
  FUZZ_CHECK(error.starts_with("invalid type: "));
  FUZZ_CHECK(error.ends_with(", expected a string") || error.ends_with(", expected struct Download") ||
             error.ends_with(", expected u64") || error.ends_with(", expected a sequence") ||
             error.ends_with(", expected struct Latest"));
}

void check_info(std::string_view current, const Latest& latest, const std::optional<std::string>& blocker) {
  const auto info = update_info(current, latest, blocker);
  (void)platform::json::dump(info);
  const auto normalised = normalise_version(latest.version);
  FUZZ_CHECK(info["current"] == std::string{current});
  FUZZ_CHECK(info["latest"] == normalised);
  FUZZ_CHECK(info["available"] == (!normalised.empty() && normalised != normalise_version(current)));
  const Download* target = install_target(latest);
  if (target) FUZZ_CHECK(target->build == "linux-x64");
  FUZZ_CHECK(info["url"] == (target ? Record(target->url) : Record(nullptr)));
  FUZZ_CHECK(info["size"] == (target && target->size ? Record(*target->size) : Record(nullptr)));
  FUZZ_CHECK(info["canInstall"] == (!blocker && target != nullptr));
  if (blocker) FUZZ_CHECK(info["reason"] == *blocker);
  else if (!target) FUZZ_CHECK(info["reason"] == std::string{no_installer});
  else FUZZ_CHECK(info["reason"].is_null());
  if (!info["notes"].is_null()) {
    const auto& notes = info["notes"].get_ref<const std::string&>();
    FUZZ_CHECK(!notes.empty() && platform::text::trim(notes) == notes);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto latest = read_latest(text);
  if (!latest) {
    check_refusal(text, latest.error());
    return 0;
  }

  // Written back, it reads as the same release.
  const auto again = read_latest(platform::json::dump(written(*latest)));
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(same(*latest, *again));

  // The version: trimmed, one "v" less, a part of what was written.
  const auto normalised = normalise_version(latest->version);
  FUZZ_CHECK(latest->version.find(normalised) != std::string::npos);
  const auto folder = folder_prefix(normalised);
  FUZZ_CHECK(folder.starts_with("brivane-update-") && folder.size() == normalised.size() + 15);
  FUZZ_CHECK(folder.find('/') == std::string::npos && folder.find('\\') == std::string::npos);

  // The running version against the release: never newer than itself.
  check_info("1.10.6", *latest, std::nullopt);
  check_info(latest->version, *latest, std::nullopt);
  FUZZ_CHECK(update_info(latest->version, *latest, std::nullopt)["available"] == false);
  FUZZ_CHECK(update_info("v" + normalised, *latest, std::nullopt)["available"] == false);
  check_info(normalised, *latest, std::string{"Only the AppImage can update itself. Download the new version instead."});
  return 0;
}

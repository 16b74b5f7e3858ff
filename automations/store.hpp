// The automations on disk: one folder per automation under a root (the harness
// home's `automations`), holding `automation.toml` and the run history `runs.json`.
// A store is only its root path: it caches nothing and keeps nothing open, so any
// number may exist at once on any thread. Every read-modify-write of one automation's
// files holds a process-wide lock for that folder, so concurrent writers (the timer,
// run completions and the page's commands) never interleave or lose runs.
// It does not schedule, validate rules or emit events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "automations/records.hpp"

namespace automations {

// How many runs a history keeps, newest first.
constexpr std::size_t run_history_limit = 50;

class Store {
 public:
  explicit Store(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // root/id, or "invalid automation id `{id}`" unless id is non-empty ASCII letters,
  // digits, "-" and "_".
  tl::expected<std::filesystem::path, std::string> dir(std::string_view id) const;
  // "{path}: {error}" when the record cannot be read or does not parse.
  tl::expected<Automation, std::string> get(std::string_view id) const;
  // Every readable automation, largest `created_at` first (ties in listing order).
  // A folder whose record names another id is left out: a copied folder would
  // otherwise list twice and send saves and deletes to the wrong place.
  std::vector<Automation> list() const;
  // The stored history, newest first; empty when missing, unreadable or malformed.
  std::vector<Run> runs(std::string_view id) const;

  // Creates the folder when needed and replaces the record whole.
  tl::expected<void, std::string> save(const Automation& automation) const;
  // Puts the run first, or replaces the stored run with the same id where it stands,
  // and keeps the newest 50. Creates no folder: a deleted automation stays deleted.
  tl::expected<void, std::string> record_run(std::string_view id, const Run& run) const;
  // The general form of `record_run`: `change` edits the stored history under the
  // automation's lock (for example to leave a run alone once it has finished); the
  // result is cut to 50 and written back. A history that does not parse is moved
  // aside as `runs.json.bad-<milliseconds>` first rather than silently replaced.
  tl::expected<void, std::string> update_runs(std::string_view id,
                                              const std::function<void(std::vector<Run>&)>& change) const;
  // Removes the automation's folder with everything in it; a missing folder is fine.
  tl::expected<void, std::string> remove(std::string_view id) const;

 private:
  std::filesystem::path root_;
};

// Writes `bytes` to the path with its extension replaced by `tmp`, then renames it
// over `path`: readers see the old file or the new one, never a part.
tl::expected<void, std::string> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// A new automation or run id: UUID version 4, lower-case hyphenated text.
std::string new_id();
// The current time in whole milliseconds since the Unix epoch.
std::int64_t now_ms();

}  // namespace automations

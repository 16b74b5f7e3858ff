// The update download: streamed on the asynchronous runtime straight into a
// file and through SHA-256, with progress reported every 512 KiB. Runs on the
// awaiting task's executor, where the file is written too; the hash runs on a
// thread of its own beside it (stream_digest.hpp).
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace updater {

struct Progress {
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

// Which addresses a download (and each redirect it follows) may use: https,
// and plain http on the loopback host only while the test seam is set.
struct LinkRule {
  bool loopback_http = false;
  bool allows(std::string_view url) const;
  std::string protocols() const { return loopback_http ? "http,https" : "https"; }
};

struct DownloadOptions {
  LinkRule rule;
  std::string user_agent;
  std::chrono::seconds stall_limit{60};
  std::function<void(const Progress&)> progress;
};

inline constexpr std::uint64_t progress_step = 524288;
inline constexpr int max_redirects = 10;

// Counts the bytes written and says when the next progress event is due: once
// the count has grown by 512 KiB since the last one.
class ProgressCounter {
 public:
  explicit ProgressCounter(std::optional<std::uint64_t> total = std::nullopt) { progress_.total = total; }
  bool add(std::uint64_t bytes) {
    progress_.downloaded += bytes;
    if (progress_.downloaded - reported_ < progress_step) return false;
    reported_ = progress_.downloaded;
    return true;
  }
  const Progress& progress() const noexcept { return progress_; }

 private:
  Progress progress_;
  std::uint64_t reported_ = 0;
};

// The written file, with the SHA-256 of the bytes written to it, taken as they
// arrived so the checks need not read the file again.
struct Downloaded {
  std::filesystem::path file;
  std::string sha256;  // lower-case hex
};

// The last segment of the link's path, still percent-encoded; "brivane-update"
// when there is none or it could name something other than a file here.
std::string download_file_name(std::string_view path);

// The written file, or the error text for the page.
asio::awaitable<tl::expected<Downloaded, std::string>> download(std::string url, std::filesystem::path folder,
                                                                DownloadOptions options);

// "404 Not Found", or the code alone when it has no standard phrase.
std::string status_text(long status);

}  // namespace updater

#include "app/updater/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "app/updater/stream_digest.hpp"
#include "harness/account.hpp"
#include "harness/http_client.hpp"
#include "harness/http_stream.hpp"

namespace updater {

namespace {

struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
};

std::string system_error(int error) { return std::strerror(error); }

struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

tl::expected<void, std::string> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(system_error(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

bool LinkRule::allows(std::string_view url) const {
  if (url.starts_with("https://")) return true;
  return loopback_http && harness::account::is_loopback_http(url);
}

std::string status_text(long status) {
  std::string_view phrase = harness::http::reason_phrase(status);
  return phrase.empty() ? std::to_string(status) : std::to_string(status) + " " + std::string{phrase};
}

std::string download_file_name(std::string_view path) {
  std::string_view segment = path;
  if (auto slash = path.rfind('/'); slash != std::string_view::npos) segment = path.substr(slash + 1);
  if (segment.empty() || segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos) {
    return "brivane-update";
  }
  return std::string{segment};
}

asio::awaitable<tl::expected<Downloaded, std::string>> download(std::string url, std::filesystem::path folder,
                                                                DownloadOptions options) {
  using Result = tl::expected<Downloaded, std::string>;
  std::string path_part;
  {
    UrlHandle parsed;
    if (!parsed.url) co_return tl::unexpected("Bad download link: " + std::string{curl_url_strerror(CURLUE_OUT_OF_MEMORY)});
    if (CURLUcode code = curl_url_set(parsed.url, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK) {
      co_return tl::unexpected("Bad download link: " + std::string{curl_url_strerror(code)});
    }
    char* scheme = nullptr;
    bool https = curl_url_get(parsed.url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && std::strcmp(scheme, "https") == 0;
    curl_free(scheme);
    if (!https && !options.rule.allows(url)) co_return tl::unexpected(std::string{"The download link isn't https."});
    char* path = nullptr;
    if (curl_url_get(parsed.url, CURLUPART_PATH, &path, 0) == CURLUE_OK && path) path_part = path;
    curl_free(path);
  }
  const std::filesystem::path file = folder / download_file_name(path_part);

  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) co_return tl::unexpected(made.message());

  FileDescriptor out;
  std::optional<std::string> open_error;
  ProgressCounter counter;
  std::unique_ptr<StreamDigest> digest;
  std::string current = url;
  for (int hop = 0;; ++hop) {
    harness::http::StreamRequest request;
    request.url = current;
    request.user_agent = options.user_agent;
    request.protocols = options.rule.protocols();
    request.stall_limit = options.stall_limit;
    // Named std::functions: g++ 12 mishandles temporaries inside a co_await.
    harness::http::HeadSink on_head = [&](const harness::http::StreamHead& head) {
      if (head.status < 200 || head.status > 299) return false;
      counter = ProgressCounter{head.length};
      auto started = StreamDigest::start();
      if (!started) {
        open_error = started.error();
        return false;
      }
      digest = std::move(*started);
      out.fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (out.fd < 0) {
        open_error = system_error(errno);
        return false;
      }
      return true;
    };
    harness::http::ChunkSink on_chunk = [&](std::string_view bytes) -> tl::expected<void, std::string> {
      if (auto written = write_all(out.fd, bytes); !written) return written;
      if (auto hashed = digest->add(bytes); !hashed) return hashed;
      if (counter.add(bytes.size()) && options.progress) options.progress(counter.progress());
      return {};
    };
    auto head = co_await harness::http::stream_get(request, on_head, on_chunk);
    if (!head) {
      if (head.error().from_sink) co_return tl::unexpected(head.error().text);
      if (head.error().cut_short) co_return tl::unexpected(std::string{"The download was cut short. Try again."});
      co_return tl::unexpected("The download failed: " + head.error().text);
    }
    if (open_error) co_return tl::unexpected(*open_error);
    if (head->status >= 300 && head->status <= 399 && !head->redirect.empty() && options.rule.allows(head->redirect)) {
      if (hop == max_redirects) {
        co_return tl::unexpected("The download failed: " + std::string{curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)});
      }
      current = head->redirect;
      continue;
    }
    if (head->status < 200 || head->status > 299) {
      co_return tl::unexpected("The download failed: " + status_text(head->status) + ".");
    }
    break;
  }

  // Not synced: nothing relies on this file surviving a crash. The install
  // reads it back into a copy beside the AppImage, and syncs that copy.
  int fd = std::exchange(out.fd, -1);
  if (::close(fd) != 0) co_return tl::unexpected(system_error(errno));
  const Progress& done = counter.progress();
  if (done.total && *done.total != done.downloaded) {
    co_return tl::unexpected(std::string{"The download was cut short. Try again."});
  }
  auto sha256 = digest->finish();
  if (!sha256) co_return tl::unexpected(sha256.error());
  if (options.progress) options.progress(done);
  co_return Result{Downloaded{file, std::move(*sha256)}};
}

}  // namespace updater

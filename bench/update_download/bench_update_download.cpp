// The update download against `curl -o` of the same file from the same
// loopback server: 256 MiB through the streamed download, its progress events
// and the checks of an installation (size, checksum, AppImage mark), with the
// resident memory it adds.
//
// Goal: at least 0.7 of the floor's rate, and resident memory growing by
// under 32 MiB.

#include <fmt/format.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <string>

#include "app/updater/download.hpp"
#include "app/updater/install.hpp"
#include "platform/runtime/runtime.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t size = 256ull << 20;

long status_kib(const char* field) {
  std::ifstream in{"/proc/self/status"};
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string{field}.size()));
  }
  return 0;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string sha256_of(const fs::path& file) {
  std::string command = "sha256sum '" + file.string() + "'";
  FILE* pipe = ::popen(command.c_str(), "r");
  char digest[65] = {};
  if (!pipe || std::fread(digest, 1, 64, pipe) != 64) return {};
  ::pclose(pipe);
  return digest;
}

}  // namespace

int main() {
  std::string pattern = (fs::temp_directory_path() / "bench-update-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path source = dir / "Brivane.AppImage";
  {
    std::ofstream out{source, std::ios::binary};
    std::string block(1 << 20, '\0');
    std::mt19937_64 random{42};
    for (std::uint64_t written = 0; written < size; written += block.size()) {
      for (auto& c : block) c = static_cast<char>(random());
      if (written == 0) block.replace(0, 11, std::string{"\x7f" "ELF\x02\x01\x01\x00" "AI\x02", 11});
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  std::ofstream{dir / "routes.json"} << R"({"/Brivane.AppImage": {"file": ")" << source.string() << R"(", "chunk": 1048576}})";
  std::string command = "exec python3 " + std::string{RELEASE_SERVER} + " " + (dir / "routes.json").string();
  FILE* server = ::popen(command.c_str(), "r");
  char port[32] = {};
  if (!std::fgets(port, sizeof port, server)) {
    std::fprintf(stderr, "the release server did not start\n");
    return 1;
  }
  const std::string url = fmt::format("http://127.0.0.1:{}/Brivane.AppImage", std::atoi(port));

  // The floor: curl writing the same file.
  auto floor_start = Clock::now();
  std::string curl = "curl -s -o '" + (dir / "curl.out").string() + "' " + url;
  if (std::system(curl.c_str()) != 0) {
    std::fprintf(stderr, "curl failed\n");
    return 1;
  }
  const double floor_seconds = seconds_since(floor_start);

  platform::runtime::Runtime runtime{2, 2};
  updater::Download target{"linux-x64", url, size, sha256_of(source)};
  const long rss_before = status_kib("VmRSS:");
  int events = 0;
  auto start = Clock::now();
  updater::DownloadOptions options;
  options.rule.loopback_http = true;
  options.user_agent = "Brivane-Desktop/bench";
  options.progress = [&](const updater::Progress&) { ++events; };
  auto future = asio::co_spawn(runtime.executor(), updater::download(url, dir / "ours", options), asio::use_future);
  auto written = future.get();
  const double download_seconds = seconds_since(start);
  if (!written) {
    std::fprintf(stderr, "the download failed: %s\n", written.error().c_str());
    return 1;
  }
  auto checked = updater::check_download(*written, target);
  const double total_seconds = seconds_since(start);
  const long rss_peak = status_kib("VmHWM:");
  std::string kill = "pkill -f '" + (dir / "routes.json").string() + "'";
  [[maybe_unused]] int ignored = std::system(kill.c_str());
  ::pclose(server);
  std::error_code error;
  fs::remove_all(dir, error);
  if (!checked) {
    std::fprintf(stderr, "the checks failed: %s\n", checked.error().c_str());
    return 1;
  }

  const double mib = static_cast<double>(size) / (1 << 20);
  const double floor_rate = mib / floor_seconds;
  const double download_rate = mib / download_seconds;
  const double rate = mib / total_seconds;
  const double ratio = rate / floor_rate;
  const double grown = static_cast<double>(rss_peak - rss_before) / 1024;
  std::printf("floor (curl -o):                %8.1f MiB/s\n", floor_rate);
  std::printf("download alone:                 %8.1f MiB/s (%d progress events)\n", download_rate, events);
  std::printf("download and checks:            %8.1f MiB/s\n", rate);
  std::printf("ratio to the floor:             %8.2f (goal at least 0.70): %s\n", ratio, ratio >= 0.7 ? "met" : "missed");
  std::printf("resident memory grown:          %8.1f MiB (goal under 32): %s\n", grown, grown < 32 ? "met" : "missed");
  return 0;
}

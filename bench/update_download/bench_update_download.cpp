// The update download against `curl -o` of the same file from the same
// loopback server: 256 MiB through the streamed download, its progress events
// and the checks of an installation (size, checksum, AppImage mark), with the
// resident memory it adds.
//
// Goal: at least 0.7 of the floor's rate, and resident memory growing by
// under 32 MiB. The two run in turn, five times: the rate by the median of
// the pairs' ratios, the memory by the run that grew most (later runs reuse
// what the first one made resident). Exits 1 when a goal is missed.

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
#include "bench/interleaved.hpp"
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

// Resets the peak resident size to the current one, so each run reads its own.
void reset_peak() { std::ofstream{"/proc/self/clear_refs"} << "5"; }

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

  platform::runtime::Runtime runtime{2, 2};
  updater::Download target{"linux-x64", url, size, sha256_of(source)};
  struct Ours {
    double download_seconds = 0;
    double total_seconds = 0;
    double grown_mib = 0;
    int events = 0;
    std::string error;
  };
  // The floor: curl writing the same file.
  auto floor = [&] {
    const auto start = Clock::now();
    std::string curl = "curl -s -o '" + (dir / "curl.out").string() + "' " + url;
    const bool ok = std::system(curl.c_str()) == 0;
    const double seconds = seconds_since(start);
    fs::remove(dir / "curl.out");
    return ok ? seconds : -1.0;
  };
  auto ours = [&] {
    Ours run;
    reset_peak();
    const long rss_before = status_kib("VmRSS:");
    auto start = Clock::now();
    updater::DownloadOptions options;
    options.rule.loopback_http = true;
    options.user_agent = "Brivane-Desktop/bench";
    options.progress = [&](const updater::Progress&) { ++run.events; };
    auto future = asio::co_spawn(runtime.executor(), updater::download(url, dir / "ours", options), asio::use_future);
    auto written = future.get();
    run.download_seconds = seconds_since(start);
    if (!written) {
      run.error = "the download failed: " + written.error();
      return run;
    }
    auto checked = updater::check_download(*written, target);
    run.total_seconds = seconds_since(start);
    run.grown_mib = static_cast<double>(status_kib("VmHWM:") - rss_before) / 1024;
    if (!checked) run.error = "the checks failed: " + checked.error();
    std::error_code ignored;
    fs::remove(written->file, ignored);
    return run;
  };
  const auto runs = bench::interleaved(floor, ours);

  std::string kill = "pkill -f '" + (dir / "routes.json").string() + "'";
  [[maybe_unused]] int ignored = std::system(kill.c_str());
  ::pclose(server);
  std::error_code error;
  fs::remove_all(dir, error);
  for (const auto& run : runs.subject) {
    if (!run.error.empty()) {
      std::fprintf(stderr, "%s\n", run.error.c_str());
      return 1;
    }
  }
  if (std::any_of(runs.floor.begin(), runs.floor.end(), [](double s) { return s < 0; })) {
    std::fprintf(stderr, "curl failed\n");
    return 1;
  }

  const double mib = static_cast<double>(size) / (1 << 20);
  const auto rate = [&](double seconds) { return mib / seconds; };
  const auto floor_rates = bench::figures(runs.floor, rate);
  const auto download_rates = bench::figures(runs.subject, [&](const Ours& r) { return rate(r.download_seconds); });
  const auto rates = bench::figures(runs.subject, [&](const Ours& r) { return rate(r.total_seconds); });
  const auto grown = bench::figures(runs.subject, [](const Ours& r) { return r.grown_mib; });
  const auto ratios = bench::ratios(rates, floor_rates);
  bench::print_runs({{"floor MiB/s", floor_rates, 1},
                     {"download MiB/s", download_rates, 1},
                     {"with checks MiB/s", rates, 1},
                     {"ratio", ratios, 2},
                     {"grown MiB", grown, 1},
                     {"progress events", bench::figures(runs.subject, [](const Ours& r) { return r.events; }), 0}});
  const double ratio = bench::median(ratios);
  const double growth = *std::max_element(grown.begin(), grown.end());
  std::printf("floor (curl -o):                %8.1f MiB/s (median)\n", bench::median(floor_rates));
  std::printf("download alone:                 %8.1f MiB/s (median)\n", bench::median(download_rates));
  std::printf("download and checks:            %8.1f MiB/s (median)\n", bench::median(rates));
  std::printf("median ratio to the floor:      %8.2f (goal at least 0.70): %s\n", ratio, ratio >= 0.7 ? "met" : "missed");
  std::printf("resident memory grown (most):   %8.1f MiB (goal under 32): %s\n", growth,
              growth < 32 ? "met" : "missed");
  return ratio >= 0.7 && growth < 32 ? 0 : 1;
}

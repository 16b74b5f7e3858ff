#include "app/updater/relaunch.hpp"

#include <unistd.h>

namespace updater {

tl::expected<void, std::string> start_new_version(const asio::any_io_executor& executor, const std::string& appimage) {
  platform::runtime::SpawnOptions options;
  options.program = appimage;
  for (auto name : appimage_variables) options.env.emplace_back(std::string{name}, std::nullopt);
  options.in = options.out = options.err = platform::runtime::Stdio::inherit;
  // Its own session, so the new version outlives this one's process group.
  options.new_session = true;
  auto child = platform::runtime::ChildProcess::spawn(executor, std::move(options));
  if (!child) return tl::unexpected("Couldn't start the new version: " + child.error());
  return {};
}

}  // namespace updater

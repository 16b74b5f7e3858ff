// Installing the harness with the product's install script: the script is
// downloaded over https into a private file first and only then run by
// /bin/sh, every output line goes to the page as "install-log", and a clean
// run ends with a lookup and a harness restart. Runs as a task; one install at
// a time (a second waits for the first).
#pragma once

#include <asio.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/command/command.hpp"
#include "harness/app_server.hpp"

namespace harness::install {

inline constexpr std::string_view default_script_url = "https://brivane.dev/install.sh";
inline constexpr std::size_t tail_lines = 30;

struct Options {
  std::string script_url{default_script_url};
  std::chrono::milliseconds limit{600'000};
  // After the installer ends, how long its output readers may still take (a
  // process it left behind may hold the pipes open).
  std::chrono::milliseconds reader_grace{3'000};
};

// The body of `install_brivane`: null, or the failure text for the page.
asio::awaitable<tl::expected<void, std::string>> run(platform::webview::AppHandle app,
                                                     std::shared_ptr<AppServer> server, Options options = {});

}  // namespace harness::install

namespace harness {
// `install_brivane`, with the options the application keeps in its state
// store (`install::Options`) or the defaults.
app::Commands install_commands();
}  // namespace harness

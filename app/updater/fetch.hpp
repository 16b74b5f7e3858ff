// Where the release manifest comes from, and reading it. The manifest request
// runs on the runtime's blocking pool with a 20 s limit and follows no redirect.
#pragma once

#include <asio.hpp>
#include <string>
#include <tl/expected.hpp>

#include "app/updater/download.hpp"
#include "app/updater/manifest.hpp"
#include "platform/webview/app_handle.hpp"

namespace updater {

struct Source {
  std::string base;  // without a trailing "/"
  LinkRule rule;
};

// The product's site; `BRIVANE_UPDATE_BASE_URL` replaces it only with a plain
// http address on the loopback host (the tests' release server), and only
// then may download links be plain http, on that host too.
Source release_source();

std::string user_agent(const platform::webview::AppHandle& app);

asio::awaitable<tl::expected<Latest, std::string>> fetch_latest(const platform::webview::AppHandle& app, const Source& source);

}  // namespace updater

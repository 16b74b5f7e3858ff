#include "app/updater/fetch.hpp"

#include <cstdlib>

#include "harness/account.hpp"
#include "harness/http_client.hpp"
#include "platform/runtime/runtime.hpp"

namespace updater {

Source release_source() {
  Source source{std::string{harness::account::default_base_url}, {}};
  const char* value = std::getenv("BRIVANE_UPDATE_BASE_URL");
  if (!value || !platform::text::is_valid_utf8(value)) return source;
  std::string_view seam = platform::text::trim(value);
  while (seam.ends_with('/')) seam.remove_suffix(1);
  if (!harness::account::is_loopback_http(seam)) return source;
  return Source{std::string{seam}, LinkRule{true}};
}

std::string user_agent(const platform::webview::AppHandle& app) { return "Brivane-Desktop/" + app.version(); }

asio::awaitable<tl::expected<Latest, std::string>> fetch_latest(const platform::webview::AppHandle& app, const Source& source) {
  auto fetch = [url = source.base + "/api/desktop/v1/releases/latest", agent = user_agent(app)]() -> tl::expected<Latest, std::string> {
    auto client = harness::http::Client::create();
    if (!client) return tl::unexpected(client.error());
    harness::http::Request request;
    request.url = url;
    request.user_agent = agent;
    request.total_limit = std::chrono::seconds{20};
    request.follow_redirects = false;
    auto response = client->get(request);
    if (!response) return tl::unexpected("Couldn't reach the update server: " + response.error());
    if (response->status < 200 || response->status > 299) {
      return tl::unexpected("The update server answered " + status_text(response->status) + ".");
    }
    auto latest = read_latest(response->body);
    if (!latest) return tl::unexpected("The update server sent something unexpected: " + latest.error());
    return latest;
  };
  if (auto runtime = app.state<platform::runtime::Runtime>()) co_return co_await runtime->blocking(std::move(fetch));
  co_return fetch();
}

}  // namespace updater

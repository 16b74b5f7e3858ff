// Who is signed in, on which plan, with how much left: read from the service's
// HTTP interface with the token the harness keeps in `auth.json` under its
// home. The client never writes that file; signing in and out is login.hpp.
// `account_info` runs as a task; its HTTP calls go to the blocking pool.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "platform/json/json.hpp"
#include "platform/webview/app_handle.hpp"

namespace harness::account {

using platform::json::Json;
using platform::json::Record;

// The product's web site, and the fixed start of every account token.
inline constexpr std::string_view default_base_url = "https://brivane.dev";
inline constexpr std::string_view token_prefix = "brvsk_";

enum class TokenState { missing, valid, rejected };

struct Quota {
  std::string unit;
  std::int64_t limit = 0;
  std::int64_t used = 0;
  std::int64_t remaining = 0;
  std::optional<std::string> reset_at;
  Record to_json() const;  // {"unit","limit","used","remaining","resetAt"}
};

struct AccountInfo {
  TokenState token = TokenState::missing;
  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> plan;
  bool cli_access = false;
  bool payment_failed = false;
  std::string billing_url;
  std::optional<Quota> quota;
  Record to_json() const;  // every member, absent values as null
};

// `BRIVANE_BASE_URL` when it is https or plain http on the loopback host, else the default.
std::string base_url();
// Plain http on exactly "localhost" or "127.0.0.1", with no user-info part.
bool is_loopback_http(std::string_view address);
std::optional<std::string> read_token(const std::string& home);
std::optional<Quota> read_quota(const Json& value);
void apply_whoami(AccountInfo& info, const Json& account);
void apply_usage(AccountInfo& info, const Json& usage);

// The whole command; `home` is the harness home while the harness is ready.
asio::awaitable<tl::expected<AccountInfo, std::string>> account_info(platform::webview::AppHandle app,
                                                                     std::optional<std::string> home);

}  // namespace harness::account

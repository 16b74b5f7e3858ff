#include "harness/account.hpp"

#include <fstream>
#include <sstream>

#include "harness/app_server.hpp"
#include "harness/http_client.hpp"
#include "platform/runtime/runtime.hpp"

namespace harness::account {

namespace {

constexpr auto request_limit = std::chrono::seconds(10);

std::optional<std::string> text_member(const Json& value, const char* key) {
  if (!value.is_object()) return std::nullopt;
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

bool bool_member(const Json& value, const char* key) {
  if (!value.is_object()) return false;
  auto found = value.find(key);
  return found != value.end() && found->is_boolean() && found->get<bool>();
}

std::optional<std::int64_t> whole_number(const Json& value) {
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

template <class T>
Record or_null(const std::optional<T>& value) {
  return value ? Record(*value) : Record();
}

const char* token_text(TokenState state) {
  switch (state) {
    case TokenState::valid: return "valid";
    case TokenState::rejected: return "rejected";
    case TokenState::missing: break;
  }
  return "missing";
}

// Blocking HTTP goes to the runtime's blocking pool when the application has one.
template <class F>
asio::awaitable<std::invoke_result_t<F>> off_the_io_threads(const platform::webview::AppHandle& app, F work) {
  if (auto runtime = app.state<platform::runtime::Runtime>()) co_return co_await runtime->blocking(std::move(work));
  co_return work();
}

}  // namespace

Record Quota::to_json() const {
  Record out;
  out["unit"] = unit;
  out["limit"] = limit;
  out["used"] = used;
  out["remaining"] = remaining;
  out["resetAt"] = or_null(reset_at);
  return out;
}

Record AccountInfo::to_json() const {
  Record out;
  out["token"] = token_text(token);
  out["name"] = or_null(name);
  out["email"] = or_null(email);
  out["plan"] = or_null(plan);
  out["cliAccess"] = cli_access;
  out["paymentFailed"] = payment_failed;
  out["billingUrl"] = billing_url;
  out["quota"] = quota ? quota->to_json() : Record();
  return out;
}

bool is_loopback_http(std::string_view address) {
  if (address.size() < 7 || !address.starts_with("http://")) return false;
  std::string_view rest = address.substr(7);
  // "http://localhost:1@example.com/" names example.com: a user-info part is never loopback.
  if (rest.substr(0, rest.find('/')).find('@') != std::string_view::npos) return false;
  std::string_view host = rest.substr(0, rest.find_first_of(":/"));
  return host == "localhost" || host == "127.0.0.1";
}

std::string base_url() {
  const char* value = std::getenv("BRIVANE_BASE_URL");
  if (!value || !platform::text::is_valid_utf8(value)) return std::string{default_base_url};
  std::string_view trimmed = platform::text::trim(value);
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  if (trimmed.empty()) return std::string{default_base_url};
  if (trimmed.starts_with("https://") || is_loopback_http(trimmed)) return std::string{trimmed};
  return std::string{default_base_url};
}

std::optional<std::string> read_token(const std::string& home) {
  std::ifstream in{home + "/auth.json", std::ios::binary};
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad() || !platform::text::is_valid_utf8(text.str())) return std::nullopt;
  auto parsed = platform::json::parse(text.str());
  if (!parsed) return std::nullopt;
  auto token = text_member(*parsed, "VELMOR_API_KEY");
  if (!token || !token->starts_with(token_prefix)) return std::nullopt;
  return token;
}

std::optional<Quota> read_quota(const Json& value) {
  const Json *unit, *limit, *used, *remaining, *reset_at = nullptr;
  static const Json null_value;
  if (value.is_object()) {
    for (const char* key : {"unit", "limit", "used", "remaining"}) {
      if (!value.contains(key)) return std::nullopt;
    }
    unit = &value["unit"];
    limit = &value["limit"];
    used = &value["used"];
    remaining = &value["remaining"];
    reset_at = value.contains("reset_at") ? &value["reset_at"] : &null_value;
  } else if (value.is_array() && value.size() == 5) {
    unit = &value[0];
    limit = &value[1];
    used = &value[2];
    remaining = &value[3];
    reset_at = &value[4];
  } else {
    return std::nullopt;
  }
  auto l = whole_number(*limit), u = whole_number(*used), r = whole_number(*remaining);
  if (!unit->is_string() || !l || !u || !r || !(reset_at->is_null() || reset_at->is_string())) return std::nullopt;
  Quota quota{unit->get<std::string>(), *l, *u, *r, std::nullopt};
  if (reset_at->is_string()) quota.reset_at = reset_at->get<std::string>();
  return quota;
}

void apply_whoami(AccountInfo& info, const Json& account) {
  info.name = text_member(account, "name");
  info.email = text_member(account, "email");
  info.plan = text_member(account, "plan");
  info.cli_access = bool_member(account, "cli_access");
  info.payment_failed = bool_member(account, "payment_failed");
  if (auto billing = text_member(account, "billing_url")) info.billing_url = *billing;
}

void apply_usage(AccountInfo& info, const Json& usage) {
  if (usage.is_object() && usage.contains("account")) {
    if (auto plan = text_member(usage["account"], "plan_name")) info.plan = plan;
  }
  info.quota = usage.is_object() && usage.contains("quota") ? read_quota(usage["quota"]) : std::nullopt;
}

asio::awaitable<tl::expected<AccountInfo, std::string>> account_info(platform::webview::AppHandle app,
                                                                     std::optional<std::string> home) {
  if (!home) co_return tl::unexpected(std::string{not_running});
  const std::string base = base_url();
  AccountInfo info;
  info.billing_url = base + "/dashboard/billing/portal";
  auto token = read_token(*home);
  if (!token) co_return info;

  using Outcome = tl::expected<AccountInfo, std::string>;
  // Named, not a temporary inside co_await: g++ 12 destroys such a lambda twice.
  auto fetch = [info, base, token = *token]() mutable -> Outcome {
    auto client = http::Client::create();
    if (!client) return tl::unexpected(client.error());
    auto get = [&](const char* path) {
      http::Request request;
      request.url = base + "/api/cli/v1/" + path;
      request.headers = {"Accept: application/json"};
      request.bearer = token;
      request.total_limit = request_limit;
      return client->get(request);
    };
    auto account = get("whoami");
    if (!account) return tl::unexpected("could not reach Brivane: " + account.error());
    if (account->status == 401) {
      info.token = TokenState::rejected;
      return info;
    }
    if (account->status < 200 || account->status > 299) {
      std::string phrase{http::reason_phrase(account->status)};
      return tl::unexpected("Brivane answered " + std::to_string(account->status) + (phrase.empty() ? "" : " " + phrase));
    }
    auto body = platform::json::parse(account->body);
    if (!body) return tl::unexpected("error decoding response body: " + body.error());
    info.token = TokenState::valid;
    apply_whoami(info, *body);

    // Usage is a bonus: whatever goes wrong with it, the account stands.
    if (auto usage = get("usage")) {
      if (auto parsed = platform::json::parse(usage->body)) apply_usage(info, *parsed);
    }
    return info;
  };
  auto outcome = co_await off_the_io_threads(app, std::move(fetch));
  co_return outcome;
}

}  // namespace harness::account

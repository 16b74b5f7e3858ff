#include "harness/account.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "harness/test_support.hpp"
#include "platform/runtime/child_process.hpp"

namespace harness::account {
namespace {

using namespace harness::testing;

TEST(Account, BaseUrlRules) {
  FakeHarness env;
  const std::string fallback{default_base_url};
  struct Case {
    std::optional<std::string> value;
    std::string base;
  } cases[] = {
      {std::nullopt, fallback},
      {"https://acct.example/", "https://acct.example"},
      {"  https://acct.example//  ", "https://acct.example"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"http://localhost", "http://localhost"},
      {"http://example.com", fallback},
      {"HTTPS://acct.example", fallback},
      {"http://localhost:1@example.com/", fallback},
      {"", fallback},
      {"/", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("unset"));
    if (c.value) ::setenv("BRIVANE_BASE_URL", c.value->c_str(), 1);
    else ::unsetenv("BRIVANE_BASE_URL");
    EXPECT_EQ(base_url(), c.base);
  }
  for (auto [address, loopback] : std::vector<std::pair<std::string, bool>>{
           {"http://localhost:1455/cb", true}, {"http://127.0.0.1", true}, {"http://localhostx", false},
           {"https://localhost", false}, {"http://LOCALHOST", false}, {"http:/", false}, {"http://127.0.0.1@evil/", false}}) {
    EXPECT_EQ(is_loopback_http(address), loopback) << address;
  }
}

TEST(Account, TokensAndAnswers) {
  FakeHarness env;
  auto home = env.brivane_home().string();
  struct Case {
    std::string file;
    std::optional<std::string> token;
  } cases[] = {
      {R"({"VELMOR_API_KEY":"brvsk_abc"})", "brvsk_abc"},
      {R"({"VELMOR_API_KEY":"brvsk_"})", "brvsk_"},
      {R"({"VELMOR_API_KEY":""})", std::nullopt},
      {R"({"VELMOR_API_KEY":"other_abc"})", std::nullopt},
      {R"({"VELMOR_API_KEY":5})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(env.brivane_home() / "auth.json", c.file);
    EXPECT_EQ(read_token(home), c.token);
  }
  EXPECT_EQ(read_token(home + "/missing"), std::nullopt);

  AccountInfo info;
  info.billing_url = "default";
  apply_whoami(info, Json{{"name", "Ada"}, {"email", nullptr}, {"cli_access", "yes"}, {"billing_url", ""}});
  apply_usage(info, Json{{"account", {{"plan_name", "Pro"}}},
                         {"quota", {{"unit", "credits"}, {"limit", 100}, {"used", 40}, {"remaining", 60}}}});
  info.token = TokenState::valid;
  EXPECT_EQ(platform::json::dump(info.to_json()),
            R"({"token":"valid","name":"Ada","email":null,"plan":"Pro","cliAccess":false,"paymentFailed":false,)"
            R"("billingUrl":"","quota":{"unit":"credits","limit":100,"used":40,"remaining":60,"resetAt":null}})");
  for (const Json& quota : {Json{{"unit", "c"}, {"limit", 12.5}, {"used", 1}, {"remaining", 1}},
                            Json{{"unit", "c"}, {"limit", 1}, {"used", 1}}, Json{{"unit", "c"}, {"limit", 1}, {"used", 1}, {"remaining", 1}, {"reset_at", 5}},
                            Json::array({"c", 1, 2, 3})}) {
    EXPECT_EQ(read_quota(quota), std::nullopt) << quota;
  }
  auto listed = read_quota(Json::array({"c", 1, 2, 3, "2030-01-01"}));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->reset_at, "2030-01-01");
}

// A plain-HTTP server on 127.0.0.1 that answers each path with a fixed status
// and body and remembers the request heads it read.
class Service {
 public:
  explicit Service(std::map<std::string, std::pair<int, std::string>> answers) : answers_(std::move(answers)) {
    platform::runtime::ignore_sigpipe();  // as every process mode of the application does
    acceptor_.bind({asio::ip::make_address("127.0.0.1"), 0});
    acceptor_.listen();
    thread_ = std::thread([this] { serve(); });
  }
  ~Service() {
    // A blocking accept does not notice a close from another thread: wake it.
    stopping_ = true;
    asio::io_context io;
    asio::ip::tcp::socket wake{io};
    asio::error_code ignored;
    wake.connect(acceptor_.local_endpoint(), ignored);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::vector<std::string> heads() {
    std::lock_guard lock{mutex_};
    return heads_;
  }

 private:
  void serve() {
    while (true) {
      asio::ip::tcp::socket socket{io_};
      asio::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) return;
      std::string head;
      asio::read_until(socket, asio::dynamic_buffer(head), "\r\n\r\n", error);
      std::string path = head.substr(4, head.find(' ', 4) - 4);
      {
        std::lock_guard lock{mutex_};
        heads_.push_back(head);
      }
      auto found = answers_.find(path);
      auto [status, body] = found == answers_.end() ? std::pair<int, std::string>{404, "{}"} : found->second;
      std::string reply = "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\nConnection: close\r\n\r\n" + body;
      asio::write(socket, asio::buffer(reply), error);
    }
  }
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_, asio::ip::tcp::v4()};
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::mutex mutex_;
  std::vector<std::string> heads_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

TEST(Account, InfoFromTheService) {
  FakeHarness env;
  platform::runtime::Runtime runtime{1, 1};
  auto app = env.app({});
  auto home = env.brivane_home().string();
  EXPECT_EQ(run(runtime, account_info(app, std::nullopt)).error(), "the Brivane harness is not running");

  struct Case {
    std::string name;
    std::map<std::string, std::pair<int, std::string>> answers;
    std::string result;  // {base} stands for the service address
  } cases[] = {
      {"valid", {{"/api/cli/v1/whoami", {200, R"({"name":"Ada","plan":"Free","payment_failed":true})"}},
                 {"/api/cli/v1/usage", {500, R"({"account":{"plan_name":"Pro"}})"}}},
       R"(ok {"token":"valid","name":"Ada","email":null,"plan":"Pro","cliAccess":false,"paymentFailed":true,"billingUrl":"{base}/dashboard/billing/portal","quota":null})"},
      {"rejected", {{"/api/cli/v1/whoami", {401, "{}"}}},
       R"(ok {"token":"rejected","name":null,"email":null,"plan":null,"cliAccess":false,"paymentFailed":false,"billingUrl":"{base}/dashboard/billing/portal","quota":null})"},
      {"unavailable", {{"/api/cli/v1/whoami", {503, "{}"}}}, "error Brivane answered 503 Service Unavailable"},
      {"proxy", {{"/api/cli/v1/whoami", {407, "{}"}}}, "error Brivane answered 407 Proxy Authentication Required"},
      {"answer too long", {{"/api/cli/v1/whoami", {200, "\"" + std::string(1024 * 1024, 'a') + "\""}}},
       "error could not reach Brivane: the response is larger than 1 MiB"},
      {"usage not json", {{"/api/cli/v1/whoami", {200, "{}"}}, {"/api/cli/v1/usage", {200, "<html>"}}},
       R"(ok {"token":"valid","name":null,"email":null,"plan":null,"cliAccess":false,"paymentFailed":false,"billingUrl":"{base}/dashboard/billing/portal","quota":null})"},
  };
  write_file(env.brivane_home() / "auth.json", R"({"VELMOR_API_KEY":"brvsk_secret"})");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Service service{c.answers};
    ::setenv("BRIVANE_BASE_URL", service.base().c_str(), 1);
    auto info = run(runtime, account_info(app, home));
    std::string text = info ? "ok " + platform::json::dump(info->to_json()) : "error " + info.error();
    std::string expected = c.result;
    if (auto at = expected.find("{base}"); at != std::string::npos) expected.replace(at, 6, service.base());
    EXPECT_EQ(text, expected);
    auto heads = service.heads();
    ASSERT_FALSE(heads.empty());
    EXPECT_NE(heads[0].find("Authorization: Bearer brvsk_secret\r\n"), std::string::npos) << heads[0];
    EXPECT_NE(heads[0].find("Accept: application/json\r\n"), std::string::npos) << heads[0];
    EXPECT_EQ(heads[0].find("User-Agent"), std::string::npos) << heads[0];
  }
  // Without a usable token no request is made at all.
  write_file(env.brivane_home() / "auth.json", R"({"VELMOR_API_KEY":"nope"})");
  Service untouched{{}};
  ::setenv("BRIVANE_BASE_URL", untouched.base().c_str(), 1);
  EXPECT_EQ(run(runtime, account_info(app, home))->token, TokenState::missing);
  EXPECT_TRUE(untouched.heads().empty());
  // A service that is not there.
  ::setenv("BRIVANE_BASE_URL", "http://127.0.0.1:1", 1);
  write_file(env.brivane_home() / "auth.json", R"({"VELMOR_API_KEY":"brvsk_secret"})");
  EXPECT_EQ(run(runtime, account_info(app, home)).error().rfind("could not reach Brivane: ", 0), 0u);
}

}  // namespace
}  // namespace harness::account

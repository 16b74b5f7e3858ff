// A small blocking HTTP client over libcurl for the client's own calls to the
// service (the account, and later the updater). Each `Client` is one easy
// handle; calls block the calling thread, so callers run them on the runtime's
// blocking pool. Proxies come from the usual environment variables, as curl
// reads them. A request that carries a bearer token never follows a redirect,
// so the token is never handed to another host.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace harness::http {

struct Request {
  std::string url;
  std::vector<std::string> headers;   // "Name: value"
  std::optional<std::string> bearer;  // sent as "Authorization: Bearer <token>"
  std::chrono::milliseconds total_limit{10'000};  // connecting, sending and reading together
  bool follow_redirects = false;      // ignored when `bearer` is set
  std::optional<std::string> user_agent;  // no User-Agent header when unset
  // A longer body ends the request with `too_large(body_limit)`: nothing the
  // service answers is kept whole past what its reader needs.
  std::size_t body_limit = 1024 * 1024;
};

// "the response is larger than 1 MiB"
std::string too_large(std::size_t body_limit);

struct Response {
  long status = 0;
  std::string body;
};

class Client {
 public:
  // The error text is curl's.
  static tl::expected<Client, std::string> create();
  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // GET; the error text is curl's (for example "Couldn't connect to server").
  tl::expected<Response, std::string> get(const Request& request);

 private:
  struct Handle;
  explicit Client(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// libcurl's process-wide set-up, once, before the first handle of any kind.
void global_init();

// "Service Unavailable" for 503; empty for a code without a standard phrase.
std::string_view reason_phrase(long status);

}  // namespace harness::http

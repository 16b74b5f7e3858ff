#include "harness/http_client.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <mutex>

namespace harness::http {

namespace {

std::once_flag global_init_once;

struct Body {
  std::string& text;
  std::size_t limit;
  bool over = false;
};

size_t append_body(char* data, size_t size, size_t count, void* out) noexcept {
  auto& body = *static_cast<Body*>(out);
  const std::size_t bytes = size * count;
  if (bytes > body.limit - body.text.size()) {
    body.over = true;
    return 0;  // curl ends the transfer with a write error
  }
  body.text.append(data, bytes);
  return bytes;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  bool add(const std::string& header) {
    curl_slist* grown = curl_slist_append(list, header.c_str());
    if (!grown) return false;
    list = grown;
    return true;
  }
};

}  // namespace

struct Client::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

void global_init() {
  std::call_once(global_init_once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

tl::expected<Client, std::string> Client::create() {
  global_init();
  auto handle = std::make_unique<Handle>();
  handle->curl = curl_easy_init();
  if (!handle->curl) return tl::unexpected(std::string{curl_easy_strerror(CURLE_FAILED_INIT)});
  return Client{std::move(handle)};
}

Client::Client(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

tl::expected<Response, std::string> Client::get(const Request& request) {
  CURL* curl = handle_->curl;
  curl_easy_reset(curl);
  HeaderList headers;
  for (const auto& header : request.headers) {
    if (!headers.add(header)) return tl::unexpected(std::string{curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
  }
  if (request.bearer && !headers.add("Authorization: Bearer " + *request.bearer)) {
    return tl::unexpected(std::string{curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
  }
  Response response;
  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // the timeout must not rely on SIGALRM in a threaded program
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects && !request.bearer ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  if (request.user_agent) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent->c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append_body);
  Body body{response.body, request.body_limit};
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
  CURLcode code = curl_easy_perform(curl);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  if (body.over) return tl::unexpected(too_large(request.body_limit));
  if (code != CURLE_OK) return tl::unexpected(std::string{detail[0] ? detail : curl_easy_strerror(code)});
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

std::string too_large(std::size_t body_limit) {
  constexpr std::size_t mib = 1024 * 1024;
  if (body_limit % mib == 0) return fmt::format("the response is larger than {} MiB", body_limit / mib);
  return fmt::format("the response is larger than {} bytes", body_limit);
}

// The IANA registry's codes with their registered phrases. 306 and 418 are
// registered as unused, so they have none.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

}  // namespace harness::http

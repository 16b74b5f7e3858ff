// The text of the address field, or the agent's `url`, into what the embedded
// browser makes of it: an address it may load, or the refusal it shows. An
// accepted address is one a tab may load, in its normal form (parsing it
// again gives it unchanged, with the same origin); a refusal is one of the
// texts the address rules give; the parser's own results are normal too.
#include <curl/curl.h>

#include <set>

#include "platform/fuzz/fuzz.hpp"
#include "platform/json/json.hpp"
#include "workspace/browser/address.hpp"

namespace {

using namespace workspace::browser;

// Every error text the URL parser can give.
const std::set<std::string>& parser_errors() {
  static const std::set<std::string> texts = [] {
    std::set<std::string> out{"Bad hostname"};
    for (int code = CURLUE_OK; code <= CURLUE_LAST; ++code) out.insert(curl_url_strerror(static_cast<CURLUcode>(code)));
    return out;
  }();
  return texts;
}

bool is_lower(std::string_view text) {
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

// A parsed URL is in its normal form and says the same the second time.
void check_parsed(const Url& url) {
  FUZZ_CHECK(is_lower(url.scheme));
  FUZZ_CHECK(is_lower(url.host));
  FUZZ_CHECK(url.href.starts_with(url.scheme + ":"));
  auto again = parse_url(url.href);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->href == url.href);
  FUZZ_CHECK(again->scheme == url.scheme);
  FUZZ_CHECK(again->host == url.host);
  FUZZ_CHECK(again->port == url.port);
  const auto origin = origin_of(url);
  FUZZ_CHECK(origin == origin_of(*again));
  FUZZ_CHECK(origin == origin_of(std::string_view{url.href}));
  FUZZ_CHECK(may_load(url) == may_load(std::string_view{url.href}));
  if (origin) {
    FUZZ_CHECK(url.scheme == "http" || url.scheme == "https");
    FUZZ_CHECK(!url.host.empty());
    FUZZ_CHECK(url.href.starts_with(url.scheme + "://"));
    FUZZ_CHECK(url.port != (url.scheme == "http" ? 80 : 443));
    // An origin is an address of its own, the same origin again.
    FUZZ_CHECK(origin_of(std::string_view{*origin}) == origin);
  } else {
    FUZZ_CHECK(!may_load(url) || url.href == "about:blank");
  }
}

void check_refusal(std::string_view typed, const std::string& error) {
  const auto text = std::string{platform::text::trim(typed)};
  if (error == "Enter an address.") {
    FUZZ_CHECK(text.empty());
    return;
  }
  FUZZ_CHECK(!text.empty());
  if (error.ends_with(" can't be opened in the browser.") || error.ends_with(": links can't be opened here.")) return;
  if (error.starts_with(text + ": ") && parser_errors().count(error.substr(text.size() + 2)) > 0) return;
  FUZZ_CHECK(parser_errors().count(error) > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto url = parse_url(text);
  if (url) {
    check_parsed(*url);
  } else {
    FUZZ_CHECK(parser_errors().count(url.error()) > 0);
    FUZZ_CHECK(!may_load(text));
    FUZZ_CHECK(!origin_of(text));
  }

  auto checked = check_url(text);
  if (checked) {
    FUZZ_CHECK(may_load(*checked));
    check_parsed(*checked);
    // What was loaded, typed again, loads the same page.
    auto retyped = check_url(checked->href);
    FUZZ_CHECK(retyped.has_value());
    FUZZ_CHECK(retyped->href == checked->href);
  } else {
    check_refusal(text, checked.error());
  }

  const auto encoded = form_encode(text);
  for (char c : encoded) FUZZ_CHECK(c > 0x20 && c < 0x7f && c != ' ');
  return 0;
}

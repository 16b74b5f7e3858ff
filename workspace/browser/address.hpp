// Addresses for the embedded browser: what a typed or passed text becomes, the
// rule that says which addresses a tab may load, and a site's origin. Pure
// functions over a parsed `Url`; any thread, no GTK.
//
// The parser covers the part of the URL Standard a browser's address bar
// meets: http and https with IPv4 number forms, IPv6, internationalised and
// percent-encoded hosts, ports, dot segments and the Standard's percent-encode
// sets; other schemes are kept as they were written (a tab never loads them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace workspace::browser {

struct Url {
  std::string scheme;  // lower case, without the colon
  std::string host;    // serialised (IPv6 in brackets); empty when the URL has none
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::string href;    // the whole URL in its normal form
};

// The error text is the parser's ("Bad hostname", "Malformed input to a URL function").
tl::expected<Url, std::string> parse_url(std::string_view text);

// application/x-www-form-urlencoded: a blank becomes "+", letters, digits and
// "*-._" stay, every other byte is percent-encoded.
std::string form_encode(std::string_view text);

// The host under which the web-view layer serves the app's own front end.
std::string_view app_host();

// http and https unless on the app's own host, and exactly "about:blank".
bool may_load(const Url& url);
// The same for an address as WebKit reports it; an address that does not
// parse is refused.
bool may_load(std::string_view url);

// The ASCII serialisation of a tuple origin (http and https), none for an
// opaque one.
std::optional<std::string> origin_of(const Url& url);
std::optional<std::string> origin_of(std::string_view url);

// What the address bar or the agent's text becomes: a page address, a web
// search, or the user-facing refusal.
tl::expected<Url, std::string> check_url(std::string_view text);

}  // namespace workspace::browser

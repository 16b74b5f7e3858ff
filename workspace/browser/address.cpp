#include "workspace/browser/address.hpp"

#include <curl/curl.h>
#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "platform/json/json.hpp"
#include "platform/webview/assets.hpp"

namespace workspace::browser {
namespace {

// The search engine's address; the query is exactly one pair, "q".
constexpr std::string_view search_base = "https://duckduckgo.com/?q=";

struct CurlUrlFree {
  void operator()(CURLU* handle) const noexcept { curl_url_cleanup(handle); }
};
struct CurlFree {
  void operator()(char* text) const noexcept { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlFree>;

struct GFree {
  void operator()(void* p) const noexcept { g_free(p); }
};

bool is_special(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out{text};
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The scheme before the first ":", when the text starts with one.
std::optional<std::string> scheme_of(std::string_view text) {
  if (text.empty() || !is_alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == ':') return lowered(text.substr(0, i));
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return std::nullopt;
}

// The Standard's percent-encode sets, as predicates over one byte.
enum class Set { c0, fragment, query, special_query, path, userinfo };

bool in_set(unsigned char c, Set set) {
  if (c < 0x20 || c > 0x7e) return true;
  auto any = [c](std::string_view chars) { return chars.find(static_cast<char>(c)) != std::string_view::npos; };
  switch (set) {
    case Set::c0: return false;
    case Set::fragment: return any(" \"<>`");
    case Set::query: return any(" \"#<>");
    case Set::special_query: return any(" \"#<>'");
    case Set::path: return any(" \"#<>?`{}");
    case Set::userinfo: return any(" \"#<>?`{}/:;=@[\\]^|");
  }
  return false;
}

std::string percent_encode(std::string_view text, Set set) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      out += fmt::format("%{:02X}", c);
    } else {
      out += ch;
    }
  }
  return out;
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// The Standard's IPv6 form: lower-case hexadecimal pieces without leading
// zeros, the first longest run of two or more zero pieces written "::".
std::string ipv6_text(const std::array<std::uint16_t, 8>& pieces) {
  int best = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (pieces[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && pieces[j] == 0) ++j;
    if (j - i > best_len && j - i >= 2) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    out += fmt::format("{:x}", pieces[i]);
    if (i < 7) out += ':';
  }
  out += ']';
  return out;
}

const std::string bad_host = "Bad hostname";

tl::expected<std::string, std::string> ipv6_host(std::string_view bracketed) {
  std::string inner{bracketed.substr(1, bracketed.size() - 2)};
  auto* address = g_inet_address_new_from_string(inner.c_str());
  if (!address || g_inet_address_get_family(address) != G_SOCKET_FAMILY_IPV6) {
    if (address) g_object_unref(address);
    return tl::unexpected(bad_host);
  }
  const auto* bytes = g_inet_address_to_bytes(address);
  std::array<std::uint16_t, 8> pieces{};
  for (int i = 0; i < 8; ++i) pieces[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  g_object_unref(address);
  return ipv6_text(pieces);
}

bool numeric_label(std::string_view label) {
  if (label.empty()) return false;
  if (label.size() >= 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return std::all_of(label.begin() + 2, label.end(), [](char c) { return hex_value(c) >= 0; });
  }
  return std::all_of(label.begin(), label.end(), is_digit);
}

// A special URL's host: percent-decoded, through IDNA, lower case; a host
// whose last label is a number must be an IPv4 address.
tl::expected<std::string, std::string> special_host(std::string_view raw) {
  if (raw.empty()) return tl::unexpected(bad_host);
  if (raw.front() == '[') return ipv6_host(raw);
  auto decoded = percent_decode(raw);
  for (char ch : decoded) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || std::string_view{"#%/:<>?@[\\]^|"}.find(ch) != std::string_view::npos) {
      return tl::unexpected(bad_host);
    }
  }
  if (!g_utf8_validate(decoded.data(), static_cast<gssize>(decoded.size()), nullptr)) return tl::unexpected(bad_host);
  std::unique_ptr<char, GFree> ascii{g_hostname_to_ascii(decoded.c_str())};
  if (!ascii) return tl::unexpected(bad_host);
  auto host = lowered(ascii.get());
  // IDNA can bring in what the parser refuses in an ASCII host ("㈀" becomes
  // "xn--()-dmk"); such a host would refuse itself when its address is read again.
  std::unique_ptr<CURLU, CurlUrlFree> check{curl_url()};
  if (!check || curl_url_set(check.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK) return tl::unexpected(bad_host);
  std::string_view last = host;
  if (!last.empty() && last.back() == '.') last.remove_suffix(1);
  if (auto dot = last.rfind('.'); dot != std::string_view::npos) last = last.substr(dot + 1);
  if (numeric_label(last) && !g_hostname_is_ip_address(host.c_str())) return tl::unexpected(bad_host);
  return host;
}

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(handle, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
  CurlText text{raw};
  return std::string{text.get()};
}

// A URL without "//" after its scheme ("about:blank", "data:...",
// "javascript:..."): kept as written, scheme in lower case.
Url opaque_url(std::string_view text, std::string scheme) {
  Url url;
  url.href = scheme + ":" + percent_encode(text.substr(scheme.size() + 1), Set::c0);
  url.scheme = std::move(scheme);
  return url;
}

// What every URL parser does first: no leading or trailing C0 controls or
// blanks, no tabs or line breaks anywhere; special URLs take "\" for "/"
// before their query.
std::string prepared(std::string_view text, bool special) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  bool in_query = false;
  for (char c : text) {
    if (c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '?' || c == '#') in_query = true;
    out += (special && !in_query && c == '\\') ? '/' : c;
  }
  return out;
}

}  // namespace

tl::expected<Url, std::string> parse_url(std::string_view input) {
  auto scheme = scheme_of(prepared(input, false));
  bool special = scheme && is_special(*scheme);
  auto text = prepared(input, special);
  if (scheme && !special) {
    auto rest = std::string_view{text}.substr(scheme->size() + 1);
    if (!rest.starts_with("//")) return opaque_url(text, *scheme);
  }

  // The parser reads a C string: a NUL would end the address there and drop
  // the rest unseen, so it is refused like any text the parser cannot take.
  if (text.find('\0') != std::string::npos) return tl::unexpected(std::string{curl_url_strerror(CURLUE_MALFORMED_INPUT)});

  std::unique_ptr<CURLU, CurlUrlFree> handle{curl_url()};
  if (!handle) return tl::unexpected(std::string{curl_url_strerror(CURLUE_OUT_OF_MEMORY)});
  auto rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE);
  if (rc != CURLUE_OK) return tl::unexpected(std::string{curl_url_strerror(rc)});

  Url url;
  url.scheme = lowered(part(handle.get(), CURLUPART_SCHEME).value_or(""));
  if (auto port = part(handle.get(), CURLUPART_PORT, CURLU_NO_DEFAULT_PORT)) {
    url.port = static_cast<std::uint16_t>(std::stoul(*port));
  }
  if (!is_special(url.scheme)) {
    url.host = lowered(part(handle.get(), CURLUPART_HOST).value_or(""));
    if (url.host.empty()) {
      // Only a file address comes without a host. libcurl writes one whose
      // path is the root alone as "file://(nil)", and drops its query, so
      // "file:///." read back as something else: it is written from its parts.
      url.href = url.scheme + "://" + part(handle.get(), CURLUPART_PATH).value_or("/");
      if (auto query = part(handle.get(), CURLUPART_QUERY)) url.href += "?" + *query;
      if (auto fragment = part(handle.get(), CURLUPART_FRAGMENT)) url.href += "#" + *fragment;
      return url;
    }
    // The host percent-encoded as it came: decoded, it could hold what the
    // parser refuses when the address is read again.
    url.href = part(handle.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT | CURLU_URLENCODE).value_or(text);
    return url;
  }

  auto host = special_host(part(handle.get(), CURLUPART_HOST).value_or(""));
  if (!host) return tl::unexpected(host.error());
  url.host = std::move(*host);
  std::string userinfo;
  if (auto user = part(handle.get(), CURLUPART_USER)) {
    userinfo = percent_encode(*user, Set::userinfo);
    if (auto password = part(handle.get(), CURLUPART_PASSWORD); password && !password->empty()) {
      userinfo += ":" + percent_encode(*password, Set::userinfo);
    }
    if (!userinfo.empty()) userinfo += "@";
  }
  auto path = part(handle.get(), CURLUPART_PATH).value_or("/");
  if (path.empty()) path = "/";
  url.href = url.scheme + "://" + userinfo + url.host;
  if (url.port) url.href += fmt::format(":{}", *url.port);
  url.href += percent_encode(path, Set::path);
  if (auto query = part(handle.get(), CURLUPART_QUERY)) url.href += "?" + percent_encode(*query, Set::special_query);
  if (auto fragment = part(handle.get(), CURLUPART_FRAGMENT)) url.href += "#" + percent_encode(*fragment, Set::fragment);
  return url;
}

std::string form_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string_view app_host() { return platform::webview::asset_host; }

bool may_load(const Url& url) {
  if (is_special(url.scheme)) return url.host != app_host();
  return url.href == "about:blank";
}

bool may_load(std::string_view text) {
  auto url = parse_url(text);
  return url && may_load(*url);
}

std::optional<std::string> origin_of(const Url& url) {
  if (!is_special(url.scheme)) return std::nullopt;
  auto origin = url.scheme + "://" + url.host;
  if (url.port) origin += fmt::format(":{}", *url.port);
  return origin;
}

std::optional<std::string> origin_of(std::string_view text) {
  auto url = parse_url(text);
  if (!url) return std::nullopt;
  return origin_of(*url);
}

namespace {

// Unicode White_Space, read from UTF-8 (an invalid byte counts as none).
bool has_white_space(std::string_view text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++p;
      continue;
    }
    if ((c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000) {
      return true;
    }
    p = g_utf8_next_char(p);
  }
  return false;
}

tl::expected<Url, std::string> allowed(tl::expected<Url, std::string> url) {
  if (!url) return url;
  if (!may_load(*url)) return tl::unexpected(fmt::format("{} can't be opened in the browser.", url->href));
  return url;
}

}  // namespace

tl::expected<Url, std::string> check_url(std::string_view input) {
  auto text = platform::text::trim(input);
  if (text == "about:blank") return allowed(parse_url(text));
  if (text.empty()) return tl::unexpected(std::string{"Enter an address."});

  if (text.find("://") != std::string_view::npos) {
    auto url = parse_url(text);
    if (!url) return tl::unexpected(fmt::format("{}: {}", text, url.error()));
    if (!is_special(url->scheme)) return tl::unexpected(fmt::format("{}: links can't be opened here.", url->scheme));
    return allowed(std::move(url));
  }

  auto host = text.substr(0, std::min(text.find_first_of("#/?"), text.size()));
  host = host.substr(0, std::min(host.find(':'), host.size()));
  if (host == "localhost" || host == "127.0.0.1" || (host.size() >= 10 && host.ends_with(".localhost"))) {
    return allowed(parse_url("http://" + std::string{text}));
  }
  if (has_white_space(text) || host.find('.') == std::string_view::npos) {
    return allowed(parse_url(std::string{search_base} + form_encode(text)));
  }
  return allowed(parse_url("https://" + std::string{text}));
}

}  // namespace workspace::browser

#include "workspace/browser/address.hpp"

#include <gtest/gtest.h>

namespace workspace::browser {
namespace {

constexpr std::string_view search = "https://duckduckgo.com/?q=";

TEST(CheckUrl, TextBecomesAnAddressASearchOrARefusal) {
  struct Case {
    std::string text;
    std::string href;   // empty: a failure
    std::string error;
  } cases[] = {
      {"  192.0.2.10  ", "https://192.0.2.10/", ""},
      {"192.0.2.10/a b", std::string{search} + "192.0.2.10%2Fa+b", ""},
      {"localhost:5173/app", "http://localhost:5173/app", ""},
      {"dev.localhost", "http://dev.localhost/", ""},
      {"127.0.0.1", "http://127.0.0.1/", ""},
      {"192.0.2.10:8080", "https://192.0.2.10:8080/", ""},
      {"weather in lisbon", std::string{search} + "weather+in+lisbon", ""},
      {"intranet", std::string{search} + "intranet", ""},
      {"mailto:someone", std::string{search} + "mailto%3Asomeone", ""},
      {"javascript:void(0)", std::string{search} + "javascript%3Avoid%280%29", ""},
      {"[::1]:8080", std::string{search} + "%5B%3A%3A1%5D%3A8080", ""},
      {"file:///etc/hosts", "", "file: links can't be opened here."},
      {"ftp://192.0.2.10/", "", "ftp: links can't be opened here."},
      {"HTTP://192.0.2.10", "http://192.0.2.10/", ""},
      {"about:blank", "about:blank", ""},
      {" about:blank\t", "about:blank", ""},
      {"about:config", std::string{search} + "about%3Aconfig", ""},
      {"", "", "Enter an address."},
      {" \u00a0\u3000", "", "Enter an address."},
      {"http://app/", "", "http://app/ can't be opened in the browser."},
      {"https://APP/index.html", "", "https://app/index.html can't be opened in the browser."},
      {"brivane://app/index.html", "", "brivane: links can't be opened here."},
      {"app.", "https://app./", ""},
      {"http://a b.com/", "", "http://a b.com/: Bad hostname"},
      {"https://a.com:99999/", "", "https://a.com:99999/: Port number was not a decimal number between 0 and 65535"},
      {"a.com:99999", "", "Port number was not a decimal number between 0 and 65535"},
      {"caf\u00e9 menu", std::string{search} + "caf%C3%A9+menu", ""},
      {"example.com/\u2003x", std::string{search} + "example.com%2F%E2%80%83x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = check_url(c.text);
    if (c.href.empty()) {
      ASSERT_FALSE(url) << url->href;
      EXPECT_EQ(url.error(), c.error);
    } else {
      ASSERT_TRUE(url) << url.error();
      EXPECT_EQ(url->href, c.href);
    }
  }
}

// Expected values are the URL Standard's (what a browser's `URL` gives).
TEST(ParseUrl, NormalisesTheStandardsSubset) {
  struct Case {
    std::string text;
    std::string href;
    std::string origin;
  } cases[] = {
      {"HTTP://EXAMPLE.com:80/a/../b c?x y'#f g`", "http://example.com/b%20c?x%20y%27#f%20g%60", "http://example.com"},
      {"http://0x7f.1/", "http://127.0.0.1/", "http://127.0.0.1"},
      {"http://1.2.3/", "http://1.2.0.3/", "http://1.2.0.3"},
      {"http://[::0:1]:8080/x", "http://[::1]:8080/x", "http://[::1]:8080"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/", "http://[1:0:0:2::3]"},
      {"http://[::ffff:1.2.3.4]/", "http://[::ffff:102:304]/", "http://[::ffff:102:304]"},
      {"http://ex%41mple.com/", "http://example.com/", "http://example.com"},
      {"https://b\u00fccher.de/", "https://xn--bcher-kva.de/", "https://xn--bcher-kva.de"},
      {"http://h.com\\a\\b?c\\d", "http://h.com/a/b?c\\d", "http://h.com"},
      {"https://a.com:443/", "https://a.com/", "https://a.com"},
      {"https://a.com:80/", "https://a.com:80/", "https://a.com:80"},
      {"http://a.com/\u00e4?\u00e4#\u00e4", "http://a.com/%C3%A4?%C3%A4#%C3%A4", "http://a.com"},
      {"http://x/{a}|", "http://x/%7Ba%7D|", "http://x"},
      {"http://h.com/%zz", "http://h.com/%zz", "http://h.com"},
      {"http://user:pw@h.com/", "http://user:pw@h.com/", "http://h.com"},
      {"http://h.com", "http://h.com/", "http://h.com"},
      {"https://h.com?q", "https://h.com/?q", "https://h.com"},
      {"about:blank", "about:blank", ""},
      {"ABOUT:blank", "about:blank", ""},
      {"data:text/html,<p>hi</p>", "data:text/html,<p>hi</p>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href, c.href);
    EXPECT_EQ(origin_of(*url).value_or(""), c.origin);
  }
}

// Found by fuzzing: the host of another scheme came back percent-decoded, so
// a control character in it made the address refuse itself when read again.
TEST(ParseUrl, OtherSchemesReadBackTheSame) {
  struct Case {
    std::string text;
    std::string href;
  } cases[] = {
      {"0http://0%7f1/", "0http://0%7F1/"},
      {"foo://b\u00fccher.de/x", "foo://b%C3%BCcher.de/x"},
      {"FOO://User:Pw@Ex%41mple.com:99/x", "foo://User:Pw@ExAmple.com:99/x"},
      // Found by fuzzing: a file address at its root was written "file://(nil)".
      {"file:///.", "file:///"},
      {"file:///", "file:///"},
      {"file://localhost/a/..?q#f", "file:///?q#f"},
      {"file:///a b/./c", "file:///a b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href, c.href);
    auto again = parse_url(url->href);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->href, c.href);
    EXPECT_FALSE(may_load(*url));
  }
}

// Found by fuzzing: IDNA turned a host into one with characters the parser
// refuses in an ASCII host, so the address refused itself when read again.
TEST(ParseUrl, AHostThatIdnaMakesUnreadableIsRefused) {
  for (std::string text : {"https://\u3200./", "http://\u3200\u3200.com/x"}) {
    SCOPED_TRACE(text);
    auto url = parse_url(text);
    ASSERT_FALSE(url) << url->href;
    EXPECT_EQ(url.error(), "Bad hostname");
  }
  auto typed = check_url("\u3200.?dev.loht");
  ASSERT_FALSE(typed) << typed->href;
  EXPECT_EQ(typed.error(), "Bad hostname");
}

TEST(ParseUrl, RefusesWhatTheStandardRefuses) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"http://a b.com/", "Bad hostname"},
      {"http://ex%20ample.com/", "Bad hostname"},
      {"http://999.1.1.1/", "Bad hostname"},
      {"http://[::1/", "Bad IPv6 address"},
      {"https://a.com:99999/", "Port number was not a decimal number between 0 and 65535"},
      {"http://", "No host part in the URL"},
      // Found by fuzzing: the parser stopped at the NUL, and what followed was dropped.
      {std::string("http://a.com/\0x", 15), "Malformed input to a URL function"},
      {std::string("foo://bbbbj/: \0d", 17), "Malformed input to a URL function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = parse_url(c.text);
    ASSERT_FALSE(url) << url->href;
    EXPECT_EQ(url.error(), c.error);
  }
}

TEST(MayLoad, OnlyWebPagesAndTheBlankPage) {
  struct Case {
    std::string url;
    bool allowed;
  } cases[] = {
      {"http://127.0.0.1:8000/", true},
      {"https://example.com/a", true},
      {"http://app/", false},
      {"http://app:8080/x", false},
      {"https://APP/", false},
      {"http://app.example.com/", true},
      {"about:blank", true},
      {"about:blank#x", false},
      {"about:config", false},
      {"about:srcdoc", false},
      {"data:text/html,hi", false},
      {"blob:http://127.0.0.1/0c2f", false},
      {"file:///etc/hosts", false},
      {"javascript:alert(1)", false},
      {"brivane://app/index.html", false},
      {"ftp://example.com/", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(may_load(std::string_view{c.url}), c.allowed);
  }
}

// The page gate asks nothing on an address without an origin; about:blank
// must be the only such address a tab ever shows.
TEST(MayLoad, AboutBlankIsTheOnlyOpaqueAddressItPasses) {
  for (std::string url : {"about:blank", "about:config", "about:srcdoc", "data:,x", "blob:http://a/1", "file:///x",
                          "javascript:1", "mailto:a@b.c", "brivane://app/"}) {
    SCOPED_TRACE(url);
    auto parsed = parse_url(url);
    ASSERT_TRUE(parsed);
    if (!origin_of(*parsed)) EXPECT_EQ(may_load(*parsed), url == "about:blank");
  }
}

TEST(OriginOf, TupleOriginsOnly) {
  EXPECT_EQ(origin_of(std::string_view{"https://Example.com:443/a?b"}), "https://example.com");
  EXPECT_EQ(origin_of(std::string_view{"http://127.0.0.1:8080/"}), "http://127.0.0.1:8080");
  EXPECT_EQ(origin_of(std::string_view{"http://h.com:443/"}), "http://h.com:443");
  EXPECT_EQ(origin_of(std::string_view{"about:blank"}), std::nullopt);
  EXPECT_EQ(origin_of(std::string_view{"data:text/plain,x"}), std::nullopt);
  EXPECT_EQ(origin_of(std::string_view{"file:///etc/hosts"}), std::nullopt);
  EXPECT_EQ(origin_of(std::string_view{"::"}), std::nullopt);
}

TEST(FormEncode, TheFormSerialiser) {
  EXPECT_EQ(form_encode("weather in lisbon"), "weather+in+lisbon");
  EXPECT_EQ(form_encode("a*b-c._d~e"), "a*b-c._d%7Ee");
  EXPECT_EQ(form_encode("1+1=2&x/y?"), "1%2B1%3D2%26x%2Fy%3F");
  EXPECT_EQ(form_encode("\u00e9"), "%C3%A9");
  EXPECT_EQ(form_encode(""), "");
}

}  // namespace
}  // namespace workspace::browser

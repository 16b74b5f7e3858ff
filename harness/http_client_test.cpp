#include "harness/http_client.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace harness::http {
namespace {

TEST(ReasonPhrase, RegisteredCodesHaveTheirPhraseAndOthersNone) {
  struct Case {
    long status;
    std::string phrase;
  } cases[] = {
      {103, "Early Hints"},
      {203, "Non-Authoritative Information"},
      {226, "IM Used"},
      {305, "Use Proxy"},
      {404, "Not Found"},
      {407, "Proxy Authentication Required"},
      {413, "Content Too Large"},
      {416, "Range Not Satisfiable"},
      {422, "Unprocessable Content"},
      {425, "Too Early"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {505, "HTTP Version Not Supported"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
      // Registered as unused, or not registered at all.
      {306, ""},
      {418, ""},
      {104, ""},
      {509, ""},
      {599, ""},
      {0, ""},
      {-404, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(reason_phrase(c.status), c.phrase);
  }

  // The registry's codes, range by range; no other code has a phrase.
  const std::vector<std::pair<long, long>> registered = {
      {100, 103}, {200, 208}, {226, 226}, {300, 305}, {307, 308}, {400, 417}, {421, 426}, {428, 429},
      {431, 431}, {451, 451}, {500, 508}, {510, 511},
  };
  for (long status = 0; status < 1000; ++status) {
    bool listed = false;
    for (auto [first, last] : registered) listed = listed || (status >= first && status <= last);
    EXPECT_EQ(!reason_phrase(status).empty(), listed) << status;
  }
}

}  // namespace
}  // namespace harness::http

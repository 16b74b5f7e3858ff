#include "harness/notification_scan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.hpp"

namespace harness {
namespace {

using platform::json::Json;

struct Expected {
  std::string method;
  std::string params;
  std::optional<std::string> thread_id;
};

std::optional<Expected> scanned(std::string_view line) {
  auto plain = scan_plain_notification(line);
  if (!plain) return std::nullopt;
  Expected e{std::string{plain->method}, plain->params, std::nullopt};
  if (plain->thread_id) e.thread_id = std::string{*plain->thread_id};
  return e;
}

bool operator==(const Expected& a, const Expected& b) {
  return a.method == b.method && a.params == b.params && a.thread_id == b.thread_id;
}

TEST(NotificationScan, TakesOnlyNotificationsWrittenAsWeWouldWriteThem) {
  struct Case {
    std::string line;
    std::optional<Expected> plain;  // nullopt: left to the full reader
  } cases[] = {
      {R"({"method":"item/agentMessage/delta","params":{"delta":"é \"x\"\n\u001f","itemId":"m1","threadId":"t1"}})",
       Expected{"item/agentMessage/delta", R"({"delta":"é \"x\"\n\u001f","itemId":"m1","threadId":"t1"})", "t1"}},
      {R"(  {"params":{"thread":{"id":"t2"}} , "jsonrpc" : "2.0", "method":"turn/x"} )",
       Expected{"turn/x", R"({"thread":{"id":"t2"}})", "t2"}},
      {R"({"method":"x"})", Expected{"x", "", std::nullopt}},
      {R"({"method":"x","params":null})", Expected{"x", "null", std::nullopt}},
      {R"({"method":"x","params":[1,-2,{},[],true,false,null,"",18446744073709551615,-9223372036854775808]})",
       Expected{"x", R"([1,-2,{},[],true,false,null,"",18446744073709551615,-9223372036854775808])", std::nullopt}},
      {R"({"method":"x","params":{"thread":{"id":"t0"},"threadId":"t1"}})",
       Expected{"x", R"({"thread":{"id":"t0"},"threadId":"t1"})", "t1"}},
      {R"({"method":"x","params":{"thread":{"id":"t0"},"threadId":5}})",
       Expected{"x", R"({"thread":{"id":"t0"},"threadId":5})", "t0"}},
      {R"({"method":"x","params":{"thread":{"id":7}}})", Expected{"x", R"({"thread":{"id":7}})", std::nullopt}},
      {R"({"method":"x","params":{"a":{"threadId":"deep"}}})", Expected{"x", R"({"a":{"threadId":"deep"}})", std::nullopt}},
      // Keys are put in order, at every depth.
      {R"({"method":"x","params":{"threadId":"t1","b":[{"z":1,"y":{"d":0,"c":0}}],"a":2}})",
       Expected{"x", R"({"a":2,"b":[{"y":{"c":0,"d":0},"z":1}],"threadId":"t1"})", "t1"}},
      {R"({"method":"x","params":{"thread":{"id":"t3","a":1}}})", Expected{"x", R"({"thread":{"a":1,"id":"t3"}})", "t3"}},
      // Written differently by us: a repeated key, white space, other escapes, numbers.
      {R"({"method":"x","params":{"a":1,"a":2}})", std::nullopt},
      {R"({"method":"x","params":{"b":{"a":1,"a":2}}})", std::nullopt},
      {R"({"method":"x","params":[{"b":1,"a":2,"b":3}]})", std::nullopt},
      {R"({"method":"x","params":{"a": 1}})", std::nullopt},
      {R"({"method":"x","params":{"a":"\/"}})", std::nullopt},
      {R"({"method":"x","params":{"a":"\u0041"}})", std::nullopt},
      {R"({"method":"x","params":{"a":"\u000a"}})", std::nullopt},
      {R"({"method":"x","params":{"a":"\u001F"}})", std::nullopt},
      {R"({"method":"x","params":{"a\n":1}})", std::nullopt},
      {R"({"method":"x","params":{"a":1.5}})", std::nullopt},
      {R"({"method":"x","params":{"a":1e2}})", std::nullopt},
      {R"({"method":"x","params":{"a":-0}})", std::nullopt},
      {R"({"method":"x","params":{"a":18446744073709551616}})", std::nullopt},
      {R"({"method":"x","params":{"a":-9223372036854775809}})", std::nullopt},
      // Other messages and everything unusual.
      {R"({"method":"x","id":1})", std::nullopt},
      {R"({"method":"x","id":null})", std::nullopt},
      {R"({"id":1,"result":{}})", std::nullopt},
      {R"({"method":5,"params":1})", std::nullopt},
      {R"({"\u006dethod":"x"})", std::nullopt},
      {R"({"method":"x","method":"y"})", std::nullopt},
      {R"({"method":"x","params":1,"params":2})", std::nullopt},
      {R"({"method":"a\/b"})", std::nullopt},
      {R"({"method":"thread/started","params":{"thread":{"ephemeral":true,"id":"t"}}})", std::nullopt},
      {R"({"method":"x","params":{"threadId":"t\n"}})", std::nullopt},
      {R"({"method":"x","params":{"thread":{"id":"t\""}}})", std::nullopt},
      {R"({"method":"x","other":1.5})", std::nullopt},
      {R"({"method":"x","params":{}} x)", std::nullopt},
      {R"({"method":"x",})", std::nullopt},
      {R"({"method":"x")", std::nullopt},
      {"{\"method\":\"x\",\"params\":\"\xff\"}", std::nullopt},
      {"{\"method\":\"x\",\"params\":\"\xed\xa0\x80\"}", std::nullopt},
      {"\xef\xbb\xbf{\"method\":\"x\"}", std::nullopt},
      {"{}", std::nullopt},
      {"", std::nullopt},
      {"[]", std::nullopt},
      {std::string(70, '[') + std::string(70, ']'), std::nullopt},
      {R"({"method":"x","params":)" + std::string(70, '[') + std::string(70, ']') + "}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = scanned(c.line);
    ASSERT_EQ(got.has_value(), c.plain.has_value());
    if (got) {
      EXPECT_TRUE(*got == *c.plain) << got->method << " " << got->params;
    }
  }
}

// What the full reader makes of a line the scan took: the same method, the
// same parameters written back byte for byte, the same thread.
void agrees_with_the_full_reader(const std::string& line) {
  auto plain = scan_plain_notification(line);
  if (!plain) return;
  SCOPED_TRACE(line);
  auto parsed = platform::json::parse(line);
  ASSERT_TRUE(parsed) << "took a line the full reader refuses";
  ASSERT_TRUE(parsed->is_object());
  EXPECT_FALSE(parsed->contains("id"));
  ASSERT_TRUE((*parsed)["method"].is_string());
  EXPECT_EQ((*parsed)["method"].get<std::string>(), plain->method);
  EXPECT_EQ(platform::json::dump((*parsed)["method"]), "\"" + std::string{plain->method} + "\"");
  const Json params = parsed->value("params", Json{});
  EXPECT_EQ(platform::json::dump(params), plain->params.empty() ? "null" : plain->params);
  std::optional<std::string> thread;
  if (params.is_object() && params.contains("threadId") && params["threadId"].is_string()) {
    thread = params["threadId"].get<std::string>();
  } else if (params.is_object() && params.contains("thread") && params["thread"].is_object() &&
             params["thread"].contains("id") && params["thread"]["id"].is_string()) {
    thread = params["thread"]["id"].get<std::string>();
  }
  EXPECT_EQ(plain->thread_id ? std::optional<std::string>{std::string{*plain->thread_id}} : std::nullopt, thread);
}

// Every line one byte away from well-formed notifications: whatever the scan
// takes, the full reader reads the same way.
TEST(NotificationScan, NeverDisagreesWithTheFullReaderOnNearMisses) {
  const std::vector<std::string> seeds = {
      R"({"method":"item/agentMessage/delta","params":{"delta":"a \"b\"\n\u0001","itemId":"msg_1","threadId":"t1","n":[10,-2]}})",
      R"( {"params":{"thread":{"id":"t2","ok":true},"x":null},"method":"turn/completed","v":{"a":[]}} )",
      R"({"method":"turn/diff","params":{"threadId":"t3","turn":{"status":"done","id":"u1"},"items":[{"z":1,"a":[{"d":1,"c":2}]}]}})",
      "{\"method\":\"caf\xc3\xa9\",\"params\":{\"t\":\"\xe2\x82\xac\",\"u\":0}}",
  };
  using namespace std::string_literals;
  const std::string replacements = " \"\\,:{}[]0-1.eEu/tnA\x01\x7f\0\x80\xc3"s;
  for (const auto& seed : seeds) {
    agrees_with_the_full_reader(seed);
    for (std::size_t at = 0; at < seed.size(); ++at) {
      agrees_with_the_full_reader(seed.substr(0, at) + seed.substr(at + 1));
      for (char r : replacements) {
        std::string changed = seed;
        changed[at] = r;
        agrees_with_the_full_reader(changed);
        agrees_with_the_full_reader(seed.substr(0, at) + r + seed.substr(at));
      }
    }
  }
}

}  // namespace
}  // namespace harness

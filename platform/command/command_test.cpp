#include "platform/command/command.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

// Renders what get<T> answered, so one table covers every type.
template <class T>
std::string outcome(const Args& args, std::string_view key) {
  auto value = args.get<T>(key);
  if (!value) return "error: " + value.error();
  if constexpr (std::is_same_v<T, Json>) {
    return "ok: " + platform::json::dump(*value);
  } else if constexpr (is_optional<T>::value) {
    return *value ? "ok: " + platform::json::dump(Json(**value)) : "ok: none";
  } else {
    return "ok: " + platform::json::dump(Json(*value));
  }
}

TEST(Args, DecodesEachArgumentTypeWithExactFailures) {
  struct Case {
    std::string args;
    std::string key;
    std::function<std::string(const Args&, std::string_view)> get;
    std::string expected;
  } cases[] = {
      {R"({"rows":24})", "rows", outcome<std::uint16_t>, "ok: 24"},
      {R"({"rows":65535})", "rows", outcome<std::uint16_t>, "ok: 65535"},
      {R"({"rows":70000})", "rows", outcome<std::uint16_t>,
       "error: invalid args `rows` for command `cmd`: invalid value: integer `70000`, expected u16"},
      {R"({"rows":-1})", "rows", outcome<std::uint16_t>,
       "error: invalid args `rows` for command `cmd`: invalid value: integer `-1`, expected u16"},
      {R"({"rows":1.5})", "rows", outcome<std::uint16_t>,
       "error: invalid args `rows` for command `cmd`: invalid type: floating point `1.5`, expected u16"},
      {R"({"rows":"24"})", "rows", outcome<std::uint16_t>,
       "error: invalid args `rows` for command `cmd`: invalid type: string \"24\", expected u16"},
      {R"({})", "rows", outcome<std::uint16_t>,
       "error: invalid args `rows` for command `cmd`: command cmd missing required key rows"},
      {R"({"id":4294967295})", "id", outcome<std::uint32_t>, "ok: 4294967295"},
      {R"({"id":4294967296})", "id", outcome<std::uint32_t>,
       "error: invalid args `id` for command `cmd`: invalid value: integer `4294967296`, expected u32"},
      {R"({"id":18446744073709551615})", "id", outcome<std::uint64_t>, "ok: 18446744073709551615"},
      {R"({"id":-3})", "id", outcome<std::uint64_t>,
       "error: invalid args `id` for command `cmd`: invalid value: integer `-3`, expected u64"},
      {R"({"code":-32601})", "code", outcome<std::int64_t>, "ok: -32601"},
      {R"({"code":9223372036854775808})", "code", outcome<std::int64_t>,
       "error: invalid args `code` for command `cmd`: invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"data":null})", "data", outcome<std::string>,
       "error: invalid args `data` for command `cmd`: invalid type: null, expected a string"},
      {R"({"data":"x"})", "data", outcome<std::string>, "ok: \"x\""},
      {R"({"enabled":1})", "enabled", outcome<bool>,
       "error: invalid args `enabled` for command `cmd`: invalid type: integer `1`, expected a boolean"},
      {R"({"params":null})", "params", outcome<Json>, "ok: null"},
      {R"({})", "params", outcome<Json>,
       "error: invalid args `params` for command `cmd`: command cmd missing required key params"},
      {R"({})", "cwd", outcome<std::optional<std::string>>, "ok: none"},
      {R"({"cwd":null})", "cwd", outcome<std::optional<std::string>>, "ok: none"},
      {R"({"cwd":"/tmp"})", "cwd", outcome<std::optional<std::string>>, "ok: \"/tmp\""},
      {R"({"cwd":7})", "cwd", outcome<std::optional<std::string>>,
       "error: invalid args `cwd` for command `cmd`: invalid type: integer `7`, expected a string"},
      {R"({"names":["a","b"]})", "names", outcome<std::vector<std::string>>, "ok: [\"a\",\"b\"]"},
      {R"({"names":"a"})", "names", outcome<std::vector<std::string>>,
       "error: invalid args `names` for command `cmd`: invalid type: string \"a\", expected a sequence"},
      {R"({"names":["a",1]})", "names", outcome<std::vector<std::string>>,
       "error: invalid args `names` for command `cmd`: invalid type: integer `1`, expected a string"},
      {R"([1,2])", "rows", outcome<std::uint16_t>,
       "error: invalid args `rows` for command `cmd`: command cmd missing required key rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args + " " + c.key);
    Args args{"cmd", Json::parse(c.args)};
    EXPECT_EQ(c.get(args, c.key), c.expected);
  }
}

}  // namespace
}  // namespace app

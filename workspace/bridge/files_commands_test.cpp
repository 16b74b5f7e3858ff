#include "workspace/bridge/files_commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/runtime/runtime.hpp"
#include "workspace/bridge/test_support.hpp"

namespace {

using platform::json::Json;
using workspace::testing::run_task;
using workspace::testing::TempDir;

struct Case {
  std::string command;
  Json args;
  std::string result;  // the answer's JSON text, or "error: " and the error text
};

std::string call(const app::Context& context, const Case& c) {
  auto commands = workspace::file_commands();
  auto row = std::find_if(commands.begin(), commands.end(), [&](const auto& r) { return r.name == c.command; });
  if (row == commands.end()) return "no row " + c.command;
  const auto& body = std::get<app::AsyncBody>(row->body);
  auto result = run_task(body(app::Args{c.command, c.args}, context));
  return result ? result->str() : "error: " + result.error();
}

// The same rows answer alike whether the disk work runs in the task itself (a
// handle without a runtime) or on the runtime's blocking pool.
class FileCommandRows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    if (GetParam()) {
      runtime_ = std::make_shared<platform::runtime::Runtime>(1, 1);
      context_.app.manage(runtime_);
    }
  }
  void TearDown() override {
    if (runtime_) runtime_->shutdown();
  }
  app::Context context_{platform::webview::AppHandle::detached([](auto, auto, auto&) {}), "main"};
  std::shared_ptr<platform::runtime::Runtime> runtime_;
};

TEST_P(FileCommandRows, AnswersAndArgumentErrors) {
  TempDir dir;
  const auto d = dir.str();
  dir.write("p/b.txt", "hello");
  dir.folder("p/A");
  dir.write("p/src/main.rs", "");
  Case cases[] = {
      {"fs_list", {{"path", d + "/p"}},
       R"([{"name":"A","path":")" + d + R"(/p/A","isDir":true},{"name":"src","path":")" + d +
           R"(/p/src","isDir":true},{"name":"b.txt","path":")" + d + R"(/p/b.txt","isDir":false}])"},
      {"fs_list", {{"path", d + "/none"}}, "error: " + d + "/none: No such file or directory"},
      {"fs_list", Json::object(), "error: invalid args `path` for command `fs_list`: command fs_list missing required key path"},
      {"fs_preview", {{"path", d + "/p/b.txt"}}, R"({"kind":"text","text":"hello","truncated":false,"size":5})"},
      {"fs_preview", {{"path", d + "/p/A"}}, "error: " + d + "/p/A: Is a directory"},
      {"fs_preview", {{"path", nullptr}},
       "error: invalid args `path` for command `fs_preview`: invalid type: null, expected a string"},
      {"fs_find", {{"root", d + "/p"}, {"names", {"main.rs", "missing.rs", "src/main.rs"}}},
       R"({"main.rs":")" + d + R"(/p/src/main.rs","src/main.rs":")" + d + R"(/p/src/main.rs"})"},
      {"fs_find", {{"root", d + "/none"}, {"names", {"main.rs"}}}, "{}"},
      {"fs_find", {{"root", d}}, "error: invalid args `names` for command `fs_find`: command fs_find missing required key names"},
      {"fs_find", {{"root", d}, {"names", {"a", 1}}},
       "error: invalid args `names` for command `fs_find`: invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args.dump());
    EXPECT_EQ(call(context_, c), c.result);
  }
}

INSTANTIATE_TEST_SUITE_P(InTaskAndOnThePool, FileCommandRows, ::testing::Bool());

}  // namespace

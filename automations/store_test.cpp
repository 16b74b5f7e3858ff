#include "automations/store.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <set>
#include <thread>

namespace automations {
namespace {

namespace fs = std::filesystem;

Automation automation(std::string id, std::int64_t created_at) {
  Automation a;
  a.id = std::move(id);
  a.name = "name of " + a.id;
  a.prompt = "prompt";
  a.rrule = "FREQ=DAILY";
  a.created_at = created_at;
  a.updated_at = created_at;
  return a;
}
automations::Run run(std::string id) {
  automations::Run r;
  r.id = std::move(id);
  r.trigger = RunTrigger::manual;
  r.started_at = 1;
  return r;
}
void write(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::vector<std::string> ids(const std::vector<automations::Run>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(r.id);
  return out;
}

// A fresh folder per test; the store's root lies inside and does not exist yet.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/automations-store-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    root_ = base_ / "home" / "automations";
  }
  void TearDown() override { fs::remove_all(base_); }

  fs::path base_;
  fs::path root_;
};

TEST_F(StoreTest, RefusesIdsThatAreNotPlainNamesBeforeTouchingAFile) {
  const Store store(root_);
  const std::string refused[] = {"", " ", "a b", "a.b", "..", "a/b", "/etc", "caf\xC3\xA9", "a\nb"};
  for (const auto& id : refused) {
    SCOPED_TRACE(id);
    const auto error = "invalid automation id `" + id + "`";
    EXPECT_EQ(store.dir(id).error(), error);
    EXPECT_EQ(store.get(id).error(), error);
    EXPECT_EQ(store.save(automation(id, 1)).error(), error);
    EXPECT_EQ(store.record_run(id, run("r")).error(), error);
    EXPECT_EQ(store.remove(id).error(), error);
    EXPECT_TRUE(store.runs(id).empty());
  }
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_EQ(store.dir("Az09-_").value(), root_ / "Az09-_");
}

TEST_F(StoreTest, SaveCreatesTheFoldersAndReplacesTheRecordWhole) {
  const Store store(root_);
  auto first = automation("one", 10);
  first.model = "m";
  first.cwds = {"/a", "/b"};
  ASSERT_TRUE(store.save(first));
  EXPECT_EQ(read(root_ / "one" / "automation.toml"), to_toml(first));
  EXPECT_EQ(store.get("one").value(), first);

  auto second = automation("one", 10);
  second.name = "renamed";
  ASSERT_TRUE(store.save(second));
  EXPECT_EQ(store.get("one").value(), second);
  EXPECT_FALSE(fs::exists(root_ / "one" / "automation.tmp"));
}

TEST_F(StoreTest, GetPutsThePathInFrontOfTheFailure) {
  const Store store(root_);
  const auto path = (root_ / "x" / "automation.toml").string();
  EXPECT_EQ(store.get("x").error(), path + ": No such file or directory (os error 2)");
  write(path, "id = \"x\"\n");
  EXPECT_EQ(store.get("x").error(), path + ": missing field `name`");
  write(path, "name = \"\xFF\"\n");
  EXPECT_EQ(store.get("x").error(), path + ": stream did not contain valid UTF-8");
  // The record's id is not compared with the folder's name.
  write(path, to_toml(automation("other", 1)));
  EXPECT_EQ(store.get("x")->id, "other");
}

TEST_F(StoreTest, ListSkipsWhatIsNotARecordAndSortsNewestFirst) {
  const Store store(root_);
  EXPECT_TRUE(store.list().empty());  // no root at all
  write(root_ / "plain-file", "not a folder");
  EXPECT_TRUE(store.list().empty());

  for (const auto& [id, created] : std::vector<std::pair<std::string, std::int64_t>>{
           {"old", 1}, {"new", 30}, {"tie-a", 20}, {"tie-b", 20}, {"tie-c", 20}})
    ASSERT_TRUE(store.save(automation(id, created)));
  fs::create_directories(root_ / "empty-folder");
  write(root_ / "broken" / "automation.toml", "id = \"broken\"\n");
  // A copied folder: its record names another automation, so it is not listed twice.
  write(root_ / "copy" / "automation.toml", to_toml(automation("old", 1)));

  std::vector<std::string> ties;  // equal times keep the folder listing's order
  for (const auto& entry : fs::directory_iterator(root_)) {
    const auto name = entry.path().filename().string();
    if (name.rfind("tie-", 0) == 0) ties.push_back(name);
  }
  std::vector<std::string> expected{"new"};
  expected.insert(expected.end(), ties.begin(), ties.end());
  expected.push_back("old");

  std::vector<std::string> listed;
  for (const auto& a : store.list()) listed.push_back(a.id);
  EXPECT_EQ(listed, expected);
}

TEST_F(StoreTest, AnEntryThatCannotBeReadHidesNoOther) {
  const Store store(root_);
  ASSERT_TRUE(store.save(automation("first", 1)));
  fs::create_directories(root_ / "pipe");
  ASSERT_EQ(::mkfifo((root_ / "pipe" / "automation.toml").c_str(), 0600), 0);
  fs::create_directories(root_ / "folder" / "automation.toml");
  fs::create_directories(root_ / "loop");
  fs::create_symlink("automation.toml", root_ / "loop" / "automation.toml");
  fs::create_symlink(base_ / "nowhere", root_ / "dangling");
  ASSERT_TRUE(store.save(automation("last", 2)));

  const auto pipe = root_ / "pipe" / "automation.toml";
  std::vector<std::string> listed;
  tl::expected<Automation, std::string> got;
  std::promise<void> finished;
  std::thread reader([&] {
    for (const auto& a : store.list()) listed.push_back(a.id);
    got = store.get("pipe");
    finished.set_value();
  });
  auto done = finished.get_future();
  const bool in_time = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // A read that waits on the pipe must fail the test, not hang it: a writer
  // that comes and goes ends each such read.
  while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC); writer >= 0) ::close(writer);
  }
  reader.join();
  EXPECT_TRUE(in_time) << "a read waited on the pipe";
  EXPECT_EQ(listed, (std::vector<std::string>{"last", "first"}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), pipe.string() + ": not a regular file");
}

TEST_F(StoreTest, RecordRunInsertsReplacesAndCuts) {
  const Store store(root_);
  ASSERT_TRUE(store.save(automation("a", 1)));
  ASSERT_TRUE(store.record_run("a", run("r1")));
  ASSERT_TRUE(store.record_run("a", run("r2")));
  ASSERT_TRUE(store.record_run("a", run("r3")));
  auto finished = run("r2");
  finished.status = RunStatus::completed;
  finished.finished_at = 9;
  ASSERT_TRUE(store.record_run("a", finished));
  auto runs = store.runs("a");
  EXPECT_EQ(ids(runs), (std::vector<std::string>{"r3", "r2", "r1"}));
  EXPECT_EQ(runs[1], finished);
  EXPECT_EQ(read(root_ / "a" / "runs.json"), runs_to_json_text(runs));

  // Sixty runs written by another hand are cut to the newest fifty at the next record.
  std::vector<automations::Run> many;
  for (int i = 59; i >= 0; --i) many.push_back(run("old-" + std::to_string(i)));
  write(root_ / "a" / "runs.json", runs_to_json_text(many));
  EXPECT_EQ(store.runs("a").size(), 60u);
  ASSERT_TRUE(store.record_run("a", run("fresh")));
  runs = store.runs("a");
  ASSERT_EQ(runs.size(), run_history_limit);
  EXPECT_EQ(runs.front().id, "fresh");
  EXPECT_EQ(runs.back().id, "old-11");
}

TEST_F(StoreTest, ABrokenHistoryIsKeptAsideAndStartedAfresh) {
  const Store store(root_);
  ASSERT_TRUE(store.save(automation("a", 1)));
  const std::string broken = R"([{"id":"r","trigger":"manual","status":"cancelled","startedAt":1}])";
  write(root_ / "a" / "runs.json", broken);
  EXPECT_TRUE(store.runs("a").empty());
  ASSERT_TRUE(store.record_run("a", run("new")));
  EXPECT_EQ(ids(store.runs("a")), std::vector<std::string>{"new"});

  std::vector<fs::path> aside;
  for (const auto& entry : fs::directory_iterator(root_ / "a"))
    if (entry.path().filename().string().rfind("runs.json.bad-", 0) == 0) aside.push_back(entry.path());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read(aside.front()), broken);
}

TEST_F(StoreTest, RecordRunForADeletedAutomationCreatesNothing) {
  const Store store(root_);
  EXPECT_EQ(store.record_run("gone", run("r")).error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(root_ / "gone"));

  ASSERT_TRUE(store.save(automation("a", 1)));
  ASSERT_TRUE(store.remove("a"));
  EXPECT_FALSE(fs::exists(root_ / "a"));
  EXPECT_TRUE(store.remove("a"));  // already gone is fine
  EXPECT_FALSE(store.record_run("a", run("late")));
  EXPECT_FALSE(fs::exists(root_ / "a"));
}

TEST_F(StoreTest, WriteAtomicLeavesTheTargetWholeWhenItFails) {
  const auto folder = base_ / "files";
  EXPECT_EQ(write_atomic(folder / "runs.json", "x").error(), "No such file or directory (os error 2)");

  fs::create_directories(folder / "runs.json" / "blocker");  // a rename over a non-empty folder fails
  EXPECT_FALSE(write_atomic(folder / "runs.json", "first"));
  EXPECT_EQ(read(folder / "runs.tmp"), "first");

  fs::remove_all(folder / "runs.json");
  ASSERT_TRUE(write_atomic(folder / "runs.json", "2nd"));  // the leftover is truncated and reused
  EXPECT_EQ(read(folder / "runs.json"), "2nd");
  EXPECT_FALSE(fs::exists(folder / "runs.tmp"));

  ASSERT_TRUE(write_atomic(folder / "automation.toml", "a = 1\n"));
  EXPECT_EQ(read(folder / "automation.toml"), "a = 1\n");

  // A write that fails half way (a full disk) leaves no temporary file behind.
  fs::create_symlink("/dev/full", folder / "automation.tmp");
  EXPECT_EQ(write_atomic(folder / "automation.toml", "a = 2\n").error(), "No space left on device (os error 28)");
  EXPECT_EQ(read(folder / "automation.toml"), "a = 1\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder / "automation.tmp")));
}

TEST_F(StoreTest, ConcurrentWritersLoseNoRun) {
  ASSERT_TRUE(Store(root_).save(automation("busy", 1)));
  constexpr int per_thread = 200;
  auto writer = [this](std::string prefix) {
    const Store store(root_);  // separate stores share only what is on disk
    for (int i = 0; i < per_thread; ++i) {
      auto recorded = store.record_run("busy", run(prefix + std::to_string(i)));
      ASSERT_TRUE(recorded) << recorded.error();
    }
  };
  std::thread a(writer, std::string("a-")), b(writer, std::string("b-"));
  a.join();
  b.join();

  const auto text = read(root_ / "busy" / "runs.json");
  auto runs = runs_from_json_text(text);
  ASSERT_TRUE(runs) << runs.error();
  ASSERT_EQ(runs->size(), run_history_limit);
  // Newest first: each writer's runs appear as an unbroken tail of its sequence, so
  // no write replaced another's history with a stale one.
  std::map<char, int> next_expected{{'a', per_thread - 1}, {'b', per_thread - 1}};
  std::set<std::string> seen;
  for (const auto& r : *runs) {
    EXPECT_TRUE(seen.insert(r.id).second) << r.id;
    auto& expected = next_expected[r.id[0]];
    EXPECT_EQ(r.id.substr(2), std::to_string(expected)) << r.id;
    --expected;
  }
  EXPECT_TRUE(runs->front().id == "a-199" || runs->front().id == "b-199");
  EXPECT_FALSE(fs::exists(root_ / "busy" / "runs.tmp"));
}

}  // namespace
}  // namespace automations

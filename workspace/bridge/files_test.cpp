#include "workspace/bridge/files.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "workspace/bridge/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace workspace::files;

using workspace::testing::TempDir;

std::vector<std::string> names_of(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

TEST(FilesList, FoldersFirstThenLowerCasedNames) {
  TempDir dir;
  dir.write("b.txt", "b");
  dir.folder("A");
  dir.write("a.md", "a");
  dir.folder("C");
  dir.write(".hidden", "");
  dir.write("Éclair", "");
  dir.write("zebra", "");
  fs::create_directory_symlink(dir.path() / "C", dir.path() / "B-link");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");

  auto entries = list(dir.str());
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_EQ(names_of(*entries), (std::vector<std::string>{"A", "B-link", "C", ".hidden", "a.md", "b.txt", "dangling",
                                                          "zebra", "Éclair"}));
  for (const auto& e : *entries) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.path, (dir.path() / e.name).string());
    EXPECT_EQ(e.is_dir, e.name == "A" || e.name == "B-link" || e.name == "C");
  }
}

TEST(FilesList, EqualLowerCasedNamesKeepTheSystemsOrder) {
  TempDir dir;
  for (auto name : {"readme", "README", "ReadMe", "rEADME"}) dir.write(name, "");
  std::vector<std::string> system_order;
  DIR* raw = ::opendir(dir.str().c_str());
  ASSERT_NE(raw, nullptr);
  while (auto* e = ::readdir(raw)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") system_order.push_back(name);
  }
  ::closedir(raw);

  auto entries = list(dir.str());
  ASSERT_TRUE(entries);
  EXPECT_EQ(names_of(*entries), system_order);
}

TEST(FilesList, PathIsTheFolderAsReceivedJoinedWithTheName) {
  TempDir dir;
  dir.write("sub/x.txt", "");
  struct Case { std::string folder; std::string path; } cases[] = {
      {dir.str() + "/sub", dir.str() + "/sub/x.txt"},
      {dir.str() + "/sub/", dir.str() + "/sub/x.txt"},
      {dir.str() + "/./sub/../sub", dir.str() + "/./sub/../sub/x.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    auto entries = list(c.folder);
    ASSERT_TRUE(entries) << entries.error();
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].path, c.path);
    EXPECT_EQ(platform::json::dump(to_json(*entries)),
              R"([{"name":"x.txt","path":")" + c.path + R"(","isDir":false}])");
  }
}

TEST(FilesList, InvalidUtf8NamesAreReplaced) {
  TempDir dir;
  dir.write("bad\xff.txt", "");
  auto entries = list(dir.str());
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "bad\xEF\xBF\xBD.txt");
  EXPECT_EQ((*entries)[0].path, dir.str() + "/bad\xEF\xBF\xBD.txt");
}

TEST(FilesList, Failures) {
  TempDir dir;
  dir.write("file.txt", "x");
  fs::create_symlink("loop", dir.path() / "loop");
  struct Case { std::string path; std::string error; } cases[] = {
      {dir.str() + "/missing", dir.str() + "/missing: No such file or directory"},
      {dir.str() + "/file.txt", dir.str() + "/file.txt: Not a directory"},
      {dir.str() + "/loop", dir.str() + "/loop: Too many levels of symbolic links"},
      {"", ": No such file or directory"},
      {dir.str() + std::string{"\0x", 2}, dir.str() + std::string{"\0x", 2} + ": Invalid argument"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto entries = list(c.path);
    ASSERT_FALSE(entries);
    EXPECT_EQ(entries.error(), c.error);
  }
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(FilesPreview, Kinds) {
  TempDir dir;
  const std::string limit_text = repeat('a', text_limit);
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string name;
    std::string bytes;
    std::string json;  // the expected record; empty when checked below
  } cases[] = {
      {"empty.txt", "", R"({"kind":"text","text":"","truncated":false,"size":0})"},
      {"hello.rs", "fn main() {}\n", R"({"kind":"text","text":"fn main() {}\n","truncated":false,"size":13})"},
      {"bad.txt", "a\xff" "b", R"({"kind":"text","text":"a�b","truncated":false,"size":3})"},
      {"nul.bin", std::string{"ab\0cd", 5}, R"({"kind":"binary","size":5})"},
      {"tiny.png", "abc", R"({"kind":"image","src":"data:image/png;base64,YWJj","size":3})"},
      {"photo.JPG", "ab", R"({"kind":"image","src":"data:image/jpeg;base64,YWI=","size":2})"},
      {"photo.Jpeg", "a", R"({"kind":"image","src":"data:image/jpeg;base64,YQ==","size":1})"},
      {"anim.gif", "", R"({"kind":"image","src":"data:image/gif;base64,","size":0})"},
      {"pic.WebP", "abcd", R"({"kind":"image","src":"data:image/webp;base64,YWJjZA==","size":4})"},
      {".png", "abc", R"({"kind":"text","text":"abc","truncated":false,"size":3})"},
      {"png", "abc", R"({"kind":"text","text":"abc","truncated":false,"size":3})"},
      {"photo.png.txt", "abc", R"({"kind":"text","text":"abc","truncated":false,"size":3})"},
      {"photo.svg", "<svg/>", R"({"kind":"text","text":"<svg/>","truncated":false,"size":6})"},
      {"exact.txt", limit_text, ""},
      {"over.txt", limit_text + "b", ""},
      {"late-nul.txt", limit_text + std::string{"\0", 1}, ""},
      {"cut.txt", repeat('a', text_limit - 1) + euro, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.write(c.name, c.bytes).string();
    auto result = preview(path);
    ASSERT_TRUE(result) << result.error();
    if (!c.json.empty()) {
      EXPECT_EQ(platform::json::dump(to_json(*result)), c.json);
      continue;
    }
    auto* text = std::get_if<TextPreview>(&*result);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->size, c.bytes.size());
    EXPECT_EQ(text->truncated, c.bytes.size() > text_limit);
    if (c.name == "cut.txt") {
      EXPECT_EQ(text->text, repeat('a', text_limit - 1) + "\xEF\xBF\xBD");
    } else {
      EXPECT_EQ(text->text, limit_text);
    }
  }
}

TEST(FilesPreview, ImagesUpToTheLimitOnly) {
  TempDir dir;
  struct Case { std::uint64_t size; char fill; const char* kind; } cases[] = {
      {image_limit, 'x', "image"},
      {image_limit + 1, 'x', "text"},
      {image_limit + 1, '\0', "binary"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto path = dir.write("photo.PNG", std::string(c.size, c.fill)).string();
    auto result = preview(path);
    ASSERT_TRUE(result) << result.error();
    auto record = to_json(*result);
    EXPECT_EQ(record["kind"], c.kind);
    EXPECT_EQ(record["size"], c.size);
    if (std::string{c.kind} == "image") {
      auto src = record["src"].get<std::string>();
      std::string prefix = "data:image/png;base64,";
      ASSERT_EQ(src.substr(0, prefix.size()), prefix);
      EXPECT_EQ(src.size() - prefix.size(), (c.size + 2) / 3 * 4);
      EXPECT_EQ(src.substr(prefix.size(), 8), "eHh4eHh4");
    }
    if (std::string{c.kind} == "text") {
      EXPECT_EQ(record["text"].get<std::string>().size(), text_limit);
      EXPECT_EQ(record["truncated"], true);
    }
  }
}

TEST(FilesPreview, Failures) {
  TempDir dir;
  const auto d = dir.str();
  dir.folder("folder.png");
  dir.folder("plain");
  ASSERT_EQ(::mkfifo((d + "/pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((d + "/pipe.png").c_str(), 0600), 0);
  fs::create_symlink("loop", dir.path() / "loop");
  fs::create_symlink("pipe", dir.path() / "to-pipe");
  fs::create_symlink("nowhere", dir.path() / "dangling.txt");
  struct Case { std::string path; std::string error; } cases[] = {
      {d + "/missing.txt", d + "/missing.txt: No such file or directory"},
      {d + "/dangling.txt", d + "/dangling.txt: No such file or directory"},
      {d + "/loop", d + "/loop: Too many levels of symbolic links"},
      // A FIFO would block the reader until a writer came along.
      {d + "/pipe", d + "/pipe: Not a regular file"},
      {d + "/pipe.png", d + "/pipe.png: Not a regular file"},
      {d + "/to-pipe", d + "/to-pipe: Not a regular file"},
      {"/dev/null", "/dev/null: Not a regular file"},
      {d + "/plain", d + "/plain: Is a directory"},
      {d + "/folder.png", d + "/folder.png: Is a directory"},
      // A regular file that even root cannot read: the process's own memory at address 0.
      {"/proc/self/mem", "/proc/self/mem: Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto result = preview(c.path);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
  }
}

// Runs `check` in a process that cannot read everything: as root the tests
// fork a child that drops to the "nobody" user and hands back the text.
std::string without_privileges(const std::function<std::string()>& check) {
  if (::geteuid() != 0) return check();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    constexpr uid_t nobody = 65534;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
      ::_exit(2);
    std::string text = check();
    ssize_t ignored = ::write(fds[1], text.data(), text.size());
    (void)ignored;
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the unprivileged child failed";
  return text;
}

TEST(FilesUnreadable, ListAndPreviewReportTheSystemsText) {
  TempDir dir;
  // Others may read the test folder; only the entries below are locked.
  fs::permissions(dir.path(), fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  auto locked = dir.folder("locked");
  fs::permissions(locked, fs::perms::none);
  auto text = dir.write("secret.txt", "x");
  auto image = dir.write("secret.png", "x");
  fs::permissions(text, fs::perms::none);
  fs::permissions(image, fs::perms::none);
  struct Case { std::string name; std::function<std::string()> check; std::string error; } cases[] = {
      {"folder", [&] { auto r = list(locked.string()); return r ? std::string{"listed"} : r.error(); },
       locked.string() + ": Permission denied"},
      {"text", [&] { auto r = preview(text.string()); return r ? std::string{"previewed"} : r.error(); },
       text.string() + ": Permission denied"},
      {"image", [&] { auto r = preview(image.string()); return r ? std::string{"previewed"} : r.error(); },
       image.string() + ": Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(without_privileges(c.check), c.error);
  }
  // A folder that cannot be opened during the walk is passed over.
  dir.write("locked-free/deep/x.txt", "");
  EXPECT_EQ(without_privileges([&] { return find(dir.str(), {"x.txt"})["x.txt"]; }), dir.str() + "/locked-free/deep/x.txt");
  fs::permissions(locked, fs::perms::owner_all);
}

// Root /p holding /p/src/main.rs, plus decoys.
class FilesFind : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.str() + "/p";
    dir_.write("p/src/main.rs", "");
    dir_.write("outside.txt", "");
    dir_.write("p/node_modules/pkg/index.js", "");
    dir_.write("p/.git/config.txt", "");
    dir_.write("p/target/out.bin", "");
    dir_.write("p/.hidden/notes.md", "");
    dir_.write("p/README", "");
    fs::create_symlink(dir_.path() / "outside.txt", dir_.path() / "p/escape.txt");
    fs::create_symlink("src/main.rs", dir_.path() / "p/alias.rs");
  }
  TempDir dir_;
  std::string root_;
};

TEST_F(FilesFind, OneNameAtATime) {
  const auto p = root_;
  struct Case { std::string name; std::optional<std::string> path; } cases[] = {
      {"src/main.rs", p + "/src/main.rs"},
      {"Main.RS", p + "/src/main.rs"},
      {"main", std::nullopt},
      {"README", p + "/README"},  // direct hit: bare words only skip the walk
      {"readme", std::nullopt},
      {"../etc/passwd", std::nullopt},
      {"../outside.txt", std::nullopt},
      {"src/../src/main.rs", p + "/src/main.rs"},
      {p + "/src/main.rs", p + "/src/main.rs"},
      {dir_.str() + "/outside.txt", std::nullopt},
      {".\\src\\main.rs", p + "/src/main.rs"},
      {"./src/main.rs", p + "/src/main.rs"},
      {"SRC/MAIN.RS", p + "/src/main.rs"},
      {"src", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
      {"/main.rs", std::nullopt},
      {"escape.txt", std::nullopt},  // a link leading out of the root
      {"alias.rs", p + "/src/main.rs"},  // reported under the link's target
      {"node_modules/pkg/index.js", p + "/node_modules/pkg/index.js"},
      {"pkg/index.js", std::nullopt},
      {"index.js", std::nullopt},
      {".git/config.txt", p + "/.git/config.txt"},
      {"config.txt", std::nullopt},
      {"out.bin", std::nullopt},
      {"notes.md", p + "/.hidden/notes.md"},  // other hidden folders are walked
      {std::string{"src/main.rs\0x", 13}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find(p, {c.name});
    if (c.path) {
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[c.name], *c.path);
    } else {
      EXPECT_TRUE(found.empty()) << found.begin()->second;
    }
  }
}

TEST_F(FilesFind, SeveralNamesAndMissingOnes) {
  auto found = find(root_, {"src/main.rs", "Main.RS", "missing.txt", "main", "notes.md", "Main.RS"});
  EXPECT_EQ(found, (Found{{"Main.RS", root_ + "/src/main.rs"},
                          {"notes.md", root_ + "/.hidden/notes.md"},
                          {"src/main.rs", root_ + "/src/main.rs"}}));
  EXPECT_EQ(platform::json::dump(to_json(Found{{"b", "/x/b"}, {"a", "/x/a"}})), R"({"a":"/x/a","b":"/x/b"})");
}

TEST_F(FilesFind, UnusableRootsGiveNothing) {
  for (std::string root : {dir_.str() + "/missing", std::string{}, dir_.str() + "/outside.txt/x"}) {
    SCOPED_TRACE(root);
    EXPECT_TRUE(find(root, {"src/main.rs", "main.rs"}).empty());
  }
}

TEST_F(FilesFind, PathsKeepTheRootAsReceived) {
  struct Case { std::string root; std::string name; std::string path; } cases[] = {
      {root_ + "/", "src/main.rs", root_ + "/src/main.rs"},
      {root_ + "/", "main.rs", root_ + "/src/main.rs"},
      {root_ + "/src/..", "main.rs", root_ + "/src/../src/main.rs"},
      {root_ + "/src/..", "src/main.rs", root_ + "/src/../src/main.rs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root + " " + c.name);
    auto found = find(c.root, {c.name});
    EXPECT_EQ(found[c.name], c.path);
  }
}

TEST(FilesFindWalk, NearerAndEarlierFilesWin) {
  TempDir dir;
  dir.write("b/x/deep/util.ts", "");
  dir.write("z/util.ts", "");
  dir.write("a/util.ts", "");
  dir.write("B/util.ts", "");  // "B" sorts before "a" as bytes
  dir.write("a/pkg/Mod.py", "");
  dir.write("a/pkg/mod.py", "");
  auto found = find(dir.str(), {"util.ts", "pkg/mod.py", "deep/util.ts"});
  EXPECT_EQ(found["util.ts"], dir.str() + "/B/util.ts");
  EXPECT_EQ(found["pkg/mod.py"], dir.str() + "/a/pkg/Mod.py");
  EXPECT_EQ(found["deep/util.ts"], dir.str() + "/b/x/deep/util.ts");
}

TEST(FilesFindWalk, SpecialFilesAndLinksAreNeitherEnteredNorMatched) {
  TempDir dir;
  dir.write("real/file.txt", "");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "a-link");
  fs::create_symlink(dir.path() / "real/file.txt", dir.path() / "a-link.txt");
  ASSERT_EQ(::mkfifo((dir.str() + "/pipe.txt").c_str(), 0600), 0);
  auto found = find(dir.str(), {"a-link/file.txt", "A-LINK.TXT", "pipe.txt", "Real/File.txt"});
  EXPECT_EQ(found, (Found{{"a-link/file.txt", dir.str() + "/real/file.txt"},
                          {"Real/File.txt", dir.str() + "/real/file.txt"}}));
}

TEST(FilesFindWalk, StopsAfterTwentyThousandEntries) {
  struct Case { std::size_t filler; bool found; } cases[] = {
      {19990, true},   // 2 + 19990 entries examined before b/target.txt
      {20000, false},  // the count is reached inside a/
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filler);
    TempDir dir;
    dir.folder("a");
    for (std::size_t i = 0; i < c.filler; ++i) std::ofstream{dir.path() / "a" / std::to_string(i)};
    dir.write("b/target.txt", "");
    auto found = find(dir.str(), {"target.txt"});
    EXPECT_EQ(found.size(), c.found ? 1u : 0u);
    // A direct hit never walks.
    EXPECT_EQ(find(dir.str(), {"b/target.txt"}).size(), 1u);
  }
}

TEST(FilesNoProjectDir, CreatesOnceAndAgain) {
  TempDir dir;
  auto home = dir.path() / "home/u";
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto made = no_project_dir(home);
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(*made, (home / "Brivane/Chats").string());
    EXPECT_TRUE(fs::is_directory(*made));
  }
}

TEST(FilesNoProjectDir, Failures) {
  TempDir dir;
  dir.write("file", "");
  dir.write("home/Brivane/Chats", "");  // a file where the folder should be
  struct Case { fs::path home; std::string error; } cases[] = {
      {dir.path() / "file", "could not create " + dir.str() + "/file/Brivane/Chats: Not a directory"},
      {dir.path() / "home", "could not create " + dir.str() + "/home/Brivane/Chats: File exists"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.home);
    auto made = no_project_dir(c.home);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), c.error);
  }
}

TEST(FilesHelpers, Base64) {
  struct B64 { std::string in, out; } codes[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& c : codes) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base64(c.in), c.out);
  }
}

}  // namespace

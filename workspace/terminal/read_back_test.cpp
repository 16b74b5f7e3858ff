#include <gtest/gtest.h>

#include <string>

#include "workspace/terminal/terminals.hpp"

namespace workspace::terminal {
namespace {

TEST(CheckCommand, RefusesBlankAndMultiLineCommands) {
  const std::string empty = "`command` is empty.";
  const std::string control = "`command` must be one line with no control characters.";
  struct Case {
    std::string name;
    std::string command;
    std::string error;  // empty: accepted
  } cases[] = {
      {"plain", "ls -la", ""},
      {"leading and trailing spaces", "  ls  ", ""},
      {"non-ascii", "echo caf\xc3\xa9", ""},
      {"empty", "", empty},
      {"spaces only", "   ", empty},
      {"spaces and a newline", "  \n ", empty},
      {"no-break space only", "\xc2\xa0", empty},
      {"ends in a newline", "ls\n", control},
      {"contains a tab", "ls\t-la", control},
      {"carriage return", "ls\r", control},
      {"delete", "ls\x7f", control},
      {"escape", "\x1b[A", control},
      {"next line in the middle", "ls\xc2\x85-la", control},
      {"c1 at the top of the range", "a\xc2\x9f", control},
      {"first character past the range", "a\xc2\xa0" "b", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_command(c.command);
    if (c.error.empty()) {
      EXPECT_TRUE(checked.has_value());
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

TEST(ShellTitle, IsTheFileStem) {
  struct Case {
    std::string shell;
    std::string title;
  } cases[] = {
      {"/bin/bash", "bash"},
      {"/bin/sh", "sh"},
      {"/opt/fish.sh", "fish"},
      {"zsh", "zsh"},
      {"/usr/bin/env.d/", "env"},
      {"/home/u/.shell", ".shell"},
      {"/x/archive.tar.gz", "archive.tar"},
      {"/x/name.", "name"},
      {"/x/y/.", "y"},
      {"/", "/"},
      {"..", ".."},
      {"/x/..", "/x/.."},
      {"", ""},
      {"/x/sh\xff", "sh\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    EXPECT_EQ(shell_title(c.shell), c.title);
  }
}

TEST(NoTerminal, NamesTheId) { EXPECT_EQ(no_terminal(42), "There is no terminal 42."); }

}  // namespace
}  // namespace workspace::terminal

// The X11 guard as a separate program, for the tests that need a second
// process of one executable or a process in another pid namespace. Reads
// commands on standard input and answers each with one line:
//   init         -> "ok" or the failure text
//   pid <pid>    -> "true", "false" or the failure text of is_brivane_pid
//   point <x> <y> -> "ok" or the failure text of check_point
#include <iostream>
#include <sstream>
#include <string>

#include "computer/x11_support.hpp"

int main() {
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::string answer;
    if (command == "init") {
      auto done = computer_x11::init();
      answer = done ? "ok" : done.error();
    } else if (command == "pid") {
      std::uint32_t pid = 0;
      words >> pid;
      auto own = computer_x11::is_brivane_pid(pid);
      answer = own ? (*own ? "true" : "false") : own.error();
    } else if (command == "point") {
      std::int32_t x = 0;
      std::int32_t y = 0;
      words >> x >> y;
      auto allowed = computer_x11::check_point(x, y);
      answer = allowed ? "ok" : allowed.error();
    } else {
      answer = "unknown command";
    }
    std::cout << answer << std::endl;
  }
  return 0;
}

// One stand-in application in a process of its own, for tests that need
// applications with distinct process ids: connects to the accessibility bus
// given as the first argument, names its root after the second, shows one
// window, prints its unique bus name and serves until it is terminated.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>

#include "computer/testing/atspi_standin.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Started through a shell, it goes with the process the test ends.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  computer_testing::StandinApp app(argv[1], argv[2]);
  app.add(computer_testing::root_path, computer_testing::Obj{});
  std::printf("%s\n", app.bus().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}

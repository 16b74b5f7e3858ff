// Stand-alone computer-use tool server for the pipe tests; the desktop
// executable reaches the same code with `--computer-use-mcp`.
#include "computer/run.hpp"

int main() {
  computer_input::run();
  return 0;
}

// Entry of the `--computer-use-mcp` process: chooses the desktop back end and
// serves standard input with it on the calling thread. Returns when standard
// input ends; the caller then exits with status 0.
#pragma once

namespace computer_input {

void run();

}  // namespace computer_input

// Preloaded (LD_PRELOAD) into the program the start-up benchmark measures:
// writes "answer <CLOCK_MONOTONIC ns>" to the file named by
// BRIVANE_STARTUP_PROBE the first time the program answers a page's message.
// Both the application's bridge and the floor answer through WebKit's
// script-message reply, so the same hook times both without changing either.
// It removes itself from the environment at load, so the program's children
// (web processes, the harness) never carry it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

int probe_fd = -1;
std::atomic_flag noted = ATOMIC_FLAG_INIT;

void note_answer() {
  if (probe_fd < 0 || noted.test_and_set()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  int size = std::snprintf(line, sizeof line, "answer %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
  if (write(probe_fd, line, static_cast<size_t>(size)) != size) std::perror("answer probe");
}

template <class Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void start_probe() {
  if (const char* path = std::getenv("BRIVANE_STARTUP_PROBE")) {
    probe_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  unsetenv("BRIVANE_STARTUP_PROBE");
  unsetenv("LD_PRELOAD");
}

}  // namespace

// The two ways a reply leaves the program; WebKit's own types stay opaque here.
extern "C" void webkit_script_message_reply_return_value(void* reply, void* value) {
  static auto forward = real<void (*)(void*, void*)>("webkit_script_message_reply_return_value");
  note_answer();
  forward(reply, value);
}

extern "C" void webkit_script_message_reply_return_error_message(void* reply, const char* message) {
  static auto forward = real<void (*)(void*, const char*)>("webkit_script_message_reply_return_error_message");
  note_answer();
  forward(reply, message);
}

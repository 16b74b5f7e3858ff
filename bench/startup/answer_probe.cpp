// Preloaded (LD_PRELOAD) into the program the start-up benchmark measures:
// writes "answer <CLOCK_MONOTONIC ns>" to the file named by
// BRIVANE_STARTUP_PROBE the first time the program answers a page's message.
// Both the application's bridge and the floor answer through WebKit's
// script-message reply, so the same hook times both without changing either.
// It also writes "page <ns>" the first time the program reads the address of
// a view showing the page named by BRIVANE_STARTUP_PAGE (the application's
// second window's page, which loads after the first), so the benchmark can
// wait for that page before it reads the memory.
// It removes itself from the environment at load, so the program's children
// (web processes, the harness) never carry it.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int probe_fd = -1;
std::atomic_flag answered = ATOMIC_FLAG_INIT;
std::atomic_flag page_seen = ATOMIC_FLAG_INIT;
// Plain storage: a constructor function may run before dynamic initialisers.
char page_name[256];

void note(const char* what, std::atomic_flag& noted) {
  if (probe_fd < 0 || noted.test_and_set()) return;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  char line[64];
  int size = std::snprintf(line, sizeof line, "%s %lld\n", what, now.tv_sec * 1000000000LL + now.tv_nsec);
  if (write(probe_fd, line, static_cast<size_t>(size)) != size) std::perror("answer probe");
}

void note_answer() { note("answer", answered); }

template <class Fn>
Fn real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

__attribute__((constructor)) void start_probe() {
  if (const char* path = std::getenv("BRIVANE_STARTUP_PROBE")) {
    probe_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  if (const char* page = std::getenv("BRIVANE_STARTUP_PAGE")) std::snprintf(page_name, sizeof page_name, "%s", page);
  unsetenv("BRIVANE_STARTUP_PROBE");
  unsetenv("BRIVANE_STARTUP_PAGE");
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

// The layer reads a page's address when its load commits and at every message
// it receives from it; WebKit's own types stay opaque here too.
extern "C" const char* webkit_web_view_get_uri(void* web_view) {
  static auto forward = real<const char* (*)(void*)>("webkit_web_view_get_uri");
  const char* uri = forward(web_view);
  if (uri && page_name[0] && std::strstr(uri, page_name)) note("page", page_seen);
  return uri;
}

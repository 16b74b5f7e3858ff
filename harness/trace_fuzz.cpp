// A rollout log into the trace reader, then into the page's form of the
// traces: nothing in a log the harness wrote may stop either.
#include <sys/mman.h>
#include <unistd.h>

#include "harness/trace.hpp"
#include "platform/fuzz/fuzz.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader takes a path: an in-memory file reached through /proc.
  const int fd = ::memfd_create("rollout", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(::write(fd, data, size) == static_cast<ssize_t>(size));
  auto traces = harness::trace::read_trace("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  FUZZ_CHECK(traces.has_value());
  const auto text = platform::json::dump(harness::trace::to_json(*traces));
  FUZZ_CHECK(platform::json::parse(text).has_value());
  return 0;
}

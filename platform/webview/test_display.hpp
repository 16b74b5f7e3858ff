// Test support for the layer's GUI tests: a private X server (Xvfb on a free
// display number) and a private session bus, so the tests run the same under
// ctest, CI and a desktop session, and never touch the user's own. Not part of
// the shipped layer.
#pragma once

#include <memory>
#include <string>

namespace platform::webview::testing {

class TestDisplay {
 public:
  // Starts Xvfb and sets DISPLAY for this process, and gives the process a
  // session bus of its own (which outlives this object: see
  // process_session_bus). Also keeps GTK off the accessibility bus, which a
  // test machine does not run. Aborts the test program when either cannot
  // start. Construct it before GTK starts.
  TestDisplay();
  ~TestDisplay();
  TestDisplay(const TestDisplay&) = delete;
  TestDisplay& operator=(const TestDisplay&) = delete;

  const std::string& name() const noexcept { return name_; }

 private:
  struct Server;
  std::unique_ptr<Server> server_;
  std::string name_;
};

}  // namespace platform::webview::testing

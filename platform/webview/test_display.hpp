// Test support for the layer's GUI tests: a private X server (Xvfb on a free
// display number) when the environment has no display, so the tests run the
// same under ctest, CI and a desktop session. Not part of the shipped layer.
#pragma once

#include <memory>
#include <string>

namespace platform::webview::testing {

class TestDisplay {
 public:
  // Uses $DISPLAY when it is set; otherwise starts Xvfb and sets DISPLAY for
  // this process. Also keeps GTK off the accessibility bus, which a test
  // machine does not run. Aborts the test program when Xvfb cannot start.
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

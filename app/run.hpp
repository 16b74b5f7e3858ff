// The desktop application: builds the application context on a thread of its
// own, creates the windows through the web-view layer, runs the setup step that
// creates the shared objects, serves page calls through the dispatcher, and
// tidies up at exit. Runs on the main thread, which becomes the GUI thread.
#pragma once

#include <string>
#include <vector>

namespace app {

// Never returns: the process ends with the run's exit code.
[[noreturn]] void run(std::vector<std::string> argv);

// Sets GDK_BACKEND from BRIVANE_X11 and DISPLAY, before GTK starts.
void choose_display_backend();

// Has WebKit paint the pages on the CPU and hand frames over without
// DMA-BUF, before any web process starts; WEBKIT_SKIA_ENABLE_CPU_RENDERING or
// WEBKIT_DISABLE_DMABUF_RENDERER already in the environment wins.
void choose_page_rendering();

}  // namespace app

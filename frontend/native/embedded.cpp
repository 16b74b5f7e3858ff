// The front end compiled into the executable: the build turns frontend/dist
// into a GResource bundle whose generated source defines the registration
// function below.
#include <mutex>

#include "frontend/native/context.hpp"

extern "C" void brivane_frontend_register_resource(void);

namespace frontend::native {

platform::webview::Context application_context() {
  static std::once_flag registered;
  std::call_once(registered, [] { brivane_frontend_register_resource(); });
  return declared_context();
}

}  // namespace frontend::native

#include "harness/server_status.hpp"

namespace harness {

namespace {
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;
}  // namespace

platform::json::Record ServerStatus::to_json() const {
  platform::json::Record out;
  std::visit(overloaded{
                 [&](const Starting&) { out["state"] = "starting"; },
                 [&](const Ready& r) {
                   out["state"] = "ready";
                   out["binary"] = r.binary;
                   out["home"] = r.home;
                   out["userAgent"] = r.user_agent;
                 },
                 [&](const MissingBinary&) { out["state"] = "missingBinary"; },
                 [&](const Stopped& s) {
                   out["state"] = "stopped";
                   out["message"] = s.message;
                 },
             },
             value);
  return out;
}

}  // namespace harness

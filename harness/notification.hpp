// One harness notification as the in-process bus carries it. The parameters
// usually arrive as text already in the form we would write them; they are
// kept as that text and turned into a JSON value only when a listener first
// looks at them, once for every copy, since most listeners look only at the
// method. Copies are cheap and may be read from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/json/json.hpp"

namespace harness {

class NotificationParams {
 public:
  NotificationParams() = default;  // null
  // Implicit, like the conversion below, so the record reads as the plain
  // {method, params} it stands for.
  NotificationParams(platform::json::Json value);
  // `text` must be one valid JSON value.
  static NotificationParams from_text(std::string text);

  const platform::json::Json& value() const;
  operator const platform::json::Json&() const { return value(); }

  friend bool operator==(const NotificationParams& a, const platform::json::Json& b) { return a.value() == b; }
  friend bool operator==(const NotificationParams& a, const NotificationParams& b) { return a.value() == b.value(); }

 private:
  struct Shared {
    std::string text;
    mutable std::once_flag parsed;
    mutable platform::json::Json value;
  };
  std::shared_ptr<const Shared> shared_;
};

struct Notification {
  std::string method;
  NotificationParams params;  // null when the harness sent none
};

}  // namespace harness

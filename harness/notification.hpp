// One harness notification as the in-process bus carries it. The parameters
// usually arrive as text already in the form we would write them; they are
// kept as that text and turned into a JSON value only when a listener first
// looks at them, once for every copy, since most listeners look only at the
// method. Copies are cheap and may be read from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "platform/json/json.hpp"

namespace harness {

class NotificationParams {
 public:
  NotificationParams() noexcept = default;  // null
  // Implicit, like the conversion below, so the record reads as the plain
  // {method, params} it stands for.
  NotificationParams(platform::json::Json value);
  // `text` must be one valid JSON value. Kept with the shared state in one
  // allocation: the bus carries one for every notification.
  static NotificationParams from_text(std::string_view text);
  // The same into this one (null for an empty text), reusing its storage when
  // nothing else holds it and the text fits: a producer that recycles its
  // records then allocates nothing for most notifications.
  void assign_text(std::string_view text);

  NotificationParams(const NotificationParams& other) noexcept;
  NotificationParams(NotificationParams&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}
  NotificationParams& operator=(const NotificationParams& other) noexcept;
  NotificationParams& operator=(NotificationParams&& other) noexcept;
  ~NotificationParams() { release(); }

  const platform::json::Json& value() const;
  operator const platform::json::Json&() const { return value(); }

  friend bool operator==(const NotificationParams& a, const platform::json::Json& b) { return a.value() == b; }
  friend bool operator==(const NotificationParams& a, const NotificationParams& b) { return a.value() == b.value(); }

 private:
  struct Shared;
  void release() noexcept;
  Shared* shared_ = nullptr;  // counted; the text follows it in the same allocation
};

struct Notification {
  std::string method;
  NotificationParams params;  // null when the harness sent none
};

}  // namespace harness

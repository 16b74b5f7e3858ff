// Recognises, in one pass and without building a JSON value, the line the
// harness writes most: a notification whose parameters are already in the
// form we write JSON in (compact, the same escapes, integers only), so they
// can travel on as the text they arrived in, with object keys put in order
// where they were not. Anything it is not sure of (another kind of message, a
// form we would write differently, a repeated key, a "thread/started", an
// escape in a key, the method or a thread id) gives nothing, and the caller
// reads the line in full instead; it never accepts a line the full reader
// would refuse. Pure function, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace harness {

struct PlainNotification {
  std::string_view method;       // needs no escapes
  std::string_view method_json;  // the same between its quotation marks: its JSON text
  std::string params;       // the parameters' text as we write it; empty when the line has none
  // params.threadId when it is a text, else params.thread.id when that is one.
  std::optional<std::string_view> thread_id;
};

std::optional<PlainNotification> scan_plain_notification(std::string_view line);

// The same without a copy of the parameters: `params` is their text in `line`,
// or in `sorted` when their keys had to be put in order.
struct PlainNotificationView {
  std::string_view method;
  std::string_view method_json;
  std::string_view params;  // empty when the line has none
  std::optional<std::string_view> thread_id;
};
std::optional<PlainNotificationView> scan_plain_notification(std::string_view line, std::string& sorted);

}  // namespace harness

#include "harness/notification.hpp"

namespace harness {

namespace json = platform::json;

NotificationParams::NotificationParams(json::Json value) {
  auto shared = std::make_shared<Shared>();
  shared->value = std::move(value);
  std::call_once(shared->parsed, [] {});
  shared_ = std::move(shared);
}

NotificationParams NotificationParams::from_text(std::string text) {
  NotificationParams params;
  auto shared = std::make_shared<Shared>();
  shared->text = std::move(text);
  params.shared_ = std::move(shared);
  return params;
}

const json::Json& NotificationParams::value() const {
  static const json::Json null;
  if (!shared_) return null;
  std::call_once(shared_->parsed, [this] {
    // The text was checked when it arrived; a failure here would leave null.
    if (auto parsed = json::parse(shared_->text)) shared_->value = std::move(*parsed);
  });
  return shared_->value;
}

}  // namespace harness

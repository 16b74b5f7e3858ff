// What the portal answers, decoded: a request's Response signal, the results
// of CreateSession and of Start, and the AvailableDeviceTypes property. Pure
// functions over GVariant values, whatever they hold (a value of another type
// or without an expected entry is an error, never a crash); no D-Bus here.
#pragma once

#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace computer_wayland {

template <class T>
using Result = tl::expected<T, std::string>;

// RemoteDesktop's device types, as bits.
inline constexpr std::uint32_t keyboard = 1;
inline constexpr std::uint32_t pointer = 2;

struct PortalError {
  enum class Kind { cancelled, no_interface, other };
  Kind kind = Kind::other;
  std::string text;  // the client's own description
};

// The sentence for the user or the agent.
std::string describe(const PortalError& error);

// A Response code other than 0 (success): 1 cancelled, 2 other, else unknown.
PortalError response_error(std::uint32_t code);

// A GVariant reference (sunk when floating).
class Variant {
 public:
  Variant() = default;
  static Variant take(GVariant* value) {
    Variant v;
    v.value_ = value != nullptr ? g_variant_take_ref(value) : nullptr;
    return v;
  }
  Variant(const Variant& other) : value_(other.value_ ? g_variant_ref(other.value_) : nullptr) {}
  Variant(Variant&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Variant& operator=(Variant other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Variant() {
    if (value_ != nullptr) g_variant_unref(value_);
  }
  GVariant* get() const { return value_; }
  explicit operator bool() const { return value_ != nullptr; }

  // The entry `key` of an a{sv} value when it has `type`.
  Variant lookup(const char* key, const char* type) const {
    if (value_ == nullptr || !g_variant_is_of_type(value_, G_VARIANT_TYPE_VARDICT)) return {};
    return take(g_variant_lookup_value(value_, key, G_VARIANT_TYPE(type)));
  }

 private:
  GVariant* value_ = nullptr;
};

struct Response {
  std::uint32_t code = 0;
  Variant results;  // a{sv}
};

// The Response signal's parameters; none unless they are "(ua{sv})".
std::optional<Response> read_response(GVariant* parameters);

// CreateSession's answer: the session's object path ("session_handle", a
// string or an object path), or the sentence for the user.
Result<std::string> created_session(const Response& created);

struct Size {
  std::int32_t width = 1;
  std::int32_t height = 1;
};

struct Started {
  Size size;           // the first stream's, each side at least 1
  std::uint32_t node;  // the first stream's PipeWire node
  std::optional<std::string> restore_token;
};

// Start's answer: both devices granted and a first stream with its size, or
// the sentence for the user.
Result<Started> started_session(const Response& started);

// The AvailableDeviceTypes property: whether both keyboard and pointer are
// offered, or the sentence for the user.
Result<bool> devices_offered(GVariant* types);

}  // namespace computer_wayland

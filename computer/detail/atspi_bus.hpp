// GDBus underneath the accessibility reader: the reader's runtime (a main
// context of its own), the one blocking method call every question goes
// through, and the mapping between C++ values and D-Bus bodies. Included by
// the reader's .cpp files only.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "computer/atspi.hpp"

namespace computer_linux_atspi::detail {

template <class T>
struct GObjectPtr {
  T* object = nullptr;
  GObjectPtr() = default;
  explicit GObjectPtr(T* adopted) : object(adopted) {}
  GObjectPtr(GObjectPtr&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object, other.object);
    return *this;
  }
  ~GObjectPtr() {
    if (object) g_object_unref(object);
  }
  T* get() const { return object; }
};

struct VariantPtr {
  GVariant* value = nullptr;
  VariantPtr() = default;
  explicit VariantPtr(GVariant* adopted) : value(adopted) {}
  VariantPtr(VariantPtr&& other) noexcept : value(std::exchange(other.value, nullptr)) {}
  VariantPtr& operator=(VariantPtr other) noexcept {
    std::swap(value, other.value);
    return *this;
  }
  ~VariantPtr() {
    if (value) g_variant_unref(value);
  }
  GVariant* get() const { return value; }
};

struct ErrorPtr {
  GError* error = nullptr;
  ErrorPtr() = default;
  ErrorPtr(const ErrorPtr&) = delete;
  ErrorPtr& operator=(const ErrorPtr&) = delete;
  ~ErrorPtr() {
    if (error) g_error_free(error);
  }
  GError** out() { return &error; }
};

struct ContextPtr {
  GMainContext* context = g_main_context_new();
  ContextPtr() = default;
  ContextPtr(const ContextPtr&) = delete;
  ContextPtr& operator=(const ContextPtr&) = delete;
  ~ContextPtr() { g_main_context_unref(context); }
};

// Runs on `context` as the thread-default one for its lifetime, so that
// GDBus delivers replies and timers there.
class ContextScope {
 public:
  explicit ContextScope(GMainContext* context) : context_(context) { g_main_context_push_thread_default(context_); }
  ~ContextScope() { g_main_context_pop_thread_default(context_); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  GMainContext* context_;
};

// ---- bodies ------------------------------------------------------------

inline GVariant* to_variant(std::int32_t value) { return g_variant_new_int32(value); }
inline GVariant* to_variant(std::uint32_t value) { return g_variant_new_uint32(value); }
inline GVariant* to_variant(std::string_view value) {
  return g_variant_new_take_string(g_strndup(value.data(), value.size()));
}
inline GVariant* to_variant(const char* value) { return g_variant_new_string(value); }

template <class... Args>
GVariant* body(const Args&... args) {
  if constexpr (sizeof...(Args) == 0) {
    return nullptr;
  } else {
    GVariant* items[] = {to_variant(args)...};
    return g_variant_new_tuple(items, sizeof...(Args));
  }
}

// Each reply type names its body's signature and reads it.
template <class T>
struct Reply;

template <>
struct Reply<std::string> {
  static constexpr const char* signature = "(s)";
  static std::string read(GVariant* body) {
    const char* text = nullptr;
    g_variant_get(body, "(&s)", &text);
    return text;
  }
};

template <>
struct Reply<std::uint32_t> {
  static constexpr const char* signature = "(u)";
  static std::uint32_t read(GVariant* body) {
    guint32 value = 0;
    g_variant_get(body, "(u)", &value);
    return value;
  }
};

template <>
struct Reply<bool> {
  static constexpr const char* signature = "(b)";
  static bool read(GVariant* body) {
    gboolean value = FALSE;
    g_variant_get(body, "(b)", &value);
    return value != FALSE;
  }
};

template <>
struct Reply<Extents> {
  static constexpr const char* signature = "((iiii))";
  static Extents read(GVariant* body) {
    Extents e;
    g_variant_get(body, "((iiii))", &e.x, &e.y, &e.width, &e.height);
    return e;
  }
};

template <>
struct Reply<std::vector<std::uint32_t>> {
  static constexpr const char* signature = "(au)";
  static std::vector<std::uint32_t> read(GVariant* body) {
    VariantPtr array(g_variant_get_child_value(body, 0));
    gsize count = 0;
    const auto* words = static_cast<const guint32*>(g_variant_get_fixed_array(array.get(), &count, sizeof(guint32)));
    return std::vector<std::uint32_t>(words, words + count);
  }
};

template <>
struct Reply<std::vector<Element>> {
  static constexpr const char* signature = "(a(so))";
  static std::vector<Element> read(GVariant* body) {
    VariantPtr array(g_variant_get_child_value(body, 0));
    std::vector<Element> out;
    out.reserve(g_variant_n_children(array.get()));
    GVariantIter iter;
    g_variant_iter_init(&iter, array.get());
    const char* bus = nullptr;
    const char* path = nullptr;
    while (g_variant_iter_next(&iter, "(&s&o)", &bus, &path)) out.push_back(Element{bus, path});
    return out;
  }
};

template <>
struct Reply<Property> {
  static constexpr const char* signature = "(v)";
  static Property read(GVariant* body) {
    VariantPtr inner;
    g_variant_get(body, "(v)", &inner.value);
    Property property;
    if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_STRING)) {
      property.text = g_variant_get_string(inner.get(), nullptr);
    } else if (g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_INT32)) {
      property.int32 = g_variant_get_int32(inner.get());
    }
    return property;
  }
};

// ---- one call ------------------------------------------------------------

// Sends one method call on `connection` and iterates `context` until the
// reply comes or `limit` has passed since the call began. The caller has
// made `context` the thread-default one. A reply that comes after the limit
// is dropped by GDBus (the call is cancelled).
GVariant* call_raw(GDBusConnection* connection, GMainContext* context, std::chrono::milliseconds limit,
                   std::string_view destination, std::string_view path, std::string_view interface,
                   std::string_view method, GVariant* arguments, Miss& miss);

template <class T>
Answer<T> decode(GVariant* raw, Miss miss) {
  if (!raw) return tl::unexpected(miss);
  VariantPtr reply(raw);
  if (!g_variant_is_of_type(reply.get(), G_VARIANT_TYPE(Reply<T>::signature))) return tl::unexpected(Miss::mismatched);
  return Reply<T>::read(reply.get());
}

template <class T, class... Args>
Answer<T> call(GDBusConnection* connection, GMainContext* context, std::chrono::milliseconds limit,
               std::string_view destination, std::string_view path, std::string_view interface,
               std::string_view method, const Args&... args) {
  Miss miss = Miss::failed;
  GVariant* raw = call_raw(connection, context, limit, destination, path, interface, method, body(args...), miss);
  return decode<T>(raw, miss);
}

// The runtime and the connection, made together by the connection step.
struct Connection {
  ContextPtr runtime;
  GObjectPtr<GDBusConnection> bus;
};

// Finds the accessibility bus through the session bus and opens a
// message-bus connection to it on `runtime`; one text for every failure.
Result<GObjectPtr<GDBusConnection>> connect(GMainContext* runtime, std::chrono::milliseconds limit);

}  // namespace computer_linux_atspi::detail

namespace computer_linux_atspi {

struct Atspi::Bus : detail::Connection {};

template <class T, class... Args>
Answer<T> Atspi::call(std::string_view destination, std::string_view path, std::string_view interface,
                      std::string_view method, const Args&... args) {
  if (!bus_) return tl::unexpected(Miss::unconnected);
  detail::ContextScope scope(bus_->runtime.context);
  return detail::call<T>(bus_->bus.get(), bus_->runtime.context, limits_.call, destination, path, interface,
                         method, args...);
}

template <class T, class... Args>
Answer<T> Atspi::ask(const Element& element, std::string_view interface, std::string_view method,
                     const Args&... args) {
  return call<T>(element.bus, element.path, interface, method, args...);
}

}  // namespace computer_linux_atspi

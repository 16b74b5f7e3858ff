// Owning holders for GLib values, so no logic calls g_object_unref or g_free by
// hand. GTK-side header: include it from .cpp files of the web-view layer only.
#pragma once

#include <glib-object.h>

#include <string>
#include <utility>

namespace platform::webview::detail {

// A strong reference to a GObject. `adopt` takes over a reference the caller
// already owns (a `_new` result); `ref` adds one (a borrowed pointer).
template <class T>
class GPtr {
 public:
  GPtr() = default;
  static GPtr adopt(T* object) { GPtr p; p.object_ = object; return p; }
  static GPtr ref(T* object) {
    if (object) g_object_ref(object);
    return adopt(object);
  }
  // A floating reference (a fresh GtkWidget) becomes ours.
  static GPtr ref_sink(T* object) {
    if (object) g_object_ref_sink(object);
    return adopt(object);
  }
  GPtr(const GPtr& other) : object_(other.object_) { if (object_) g_object_ref(object_); }
  GPtr(GPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GPtr& operator=(GPtr other) noexcept { std::swap(object_, other.object_); return *this; }
  ~GPtr() { if (object_) g_object_unref(object_); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  T* release() noexcept { return std::exchange(object_, nullptr); }

 private:
  T* object_ = nullptr;
};

// A g_malloc'ed string.
class GStr {
 public:
  GStr() = default;
  explicit GStr(gchar* text) : text_(text) {}
  GStr(GStr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  GStr& operator=(GStr&& other) noexcept { std::swap(text_, other.text_); return *this; }
  GStr(const GStr&) = delete;
  GStr& operator=(const GStr&) = delete;
  ~GStr() { g_free(text_); }

  const gchar* get() const noexcept { return text_; }
  explicit operator bool() const noexcept { return text_ != nullptr; }
  std::string str() const { return text_ ? std::string{text_} : std::string{}; }

 private:
  gchar* text_ = nullptr;
};

// A GError out-parameter: `call(..., error.out())`, then `error.message()`.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { if (error_) g_error_free(error_); }

  GError** out() noexcept { return &error_; }
  GError* get() const noexcept { return error_; }
  explicit operator bool() const noexcept { return error_ != nullptr; }
  std::string message() const { return error_ && error_->message ? error_->message : "unknown error"; }

 private:
  GError* error_ = nullptr;
};

// A GBytes reference.
class GBytesPtr {
 public:
  GBytesPtr() = default;
  explicit GBytesPtr(GBytes* bytes) : bytes_(bytes) {}
  GBytesPtr(GBytesPtr&& other) noexcept : bytes_(std::exchange(other.bytes_, nullptr)) {}
  GBytesPtr& operator=(GBytesPtr&& other) noexcept { std::swap(bytes_, other.bytes_); return *this; }
  GBytesPtr(const GBytesPtr&) = delete;
  GBytesPtr& operator=(const GBytesPtr&) = delete;
  ~GBytesPtr() { if (bytes_) g_bytes_unref(bytes_); }
  GBytes* get() const noexcept { return bytes_; }
  explicit operator bool() const noexcept { return bytes_ != nullptr; }

 private:
  GBytes* bytes_ = nullptr;
};

// A handler connected to an object that outlives whoever connected it (the
// screen a window watches): disconnected when the holder goes.
class SignalHandler {
 public:
  SignalHandler() = default;
  SignalHandler(gpointer instance, gulong id) : instance_(GPtr<GObject>::ref(G_OBJECT(instance))), id_(id) {}
  SignalHandler(SignalHandler&& other) noexcept
      : instance_(std::move(other.instance_)), id_(std::exchange(other.id_, 0)) {}
  SignalHandler& operator=(SignalHandler&& other) noexcept {
    std::swap(instance_, other.instance_);
    std::swap(id_, other.id_);
    return *this;
  }
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;
  ~SignalHandler() { if (id_) g_signal_handler_disconnect(instance_.get(), id_); }

 private:
  GPtr<GObject> instance_;
  gulong id_ = 0;
};

}  // namespace platform::webview::detail

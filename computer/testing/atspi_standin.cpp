#include "computer/testing/atspi_standin.hpp"

#include <gio/gio.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace computer_testing {

struct StandinApp::Impl {
  StandinApp* owner = nullptr;
  GDBusConnection* connection = nullptr;
  guint filter = 0;
  std::vector<std::string> calls;
  std::size_t actions = 0;

  // Late replies wait on their own threads, which a closing app wakes.
  std::mutex late_mutex;
  std::condition_variable late_wake;
  bool closing = false;
  std::vector<std::thread> late;

  ~Impl() {
    {
      std::lock_guard lock(late_mutex);
      closing = true;
    }
    late_wake.notify_all();
    for (auto& thread : late) thread.join();
    if (connection) {
      g_dbus_connection_remove_filter(connection, filter);
      g_dbus_connection_close_sync(connection, nullptr, nullptr);
      g_object_unref(connection);
    }
  }

  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) noexcept {
    if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
    static_cast<Impl*>(data)->answer(message);
    g_object_unref(message);
    return nullptr;
  }

  GVariant* default_body(Obj& obj, const std::string& member, GVariant* arguments) {
    if (member == "GetChildren") {
      GVariantBuilder items;
      g_variant_builder_init(&items, G_VARIANT_TYPE("a(so)"));
      for (const auto& child : obj.children) {
        const std::string& bus = child.bus.empty() ? owner->bus_ : child.bus;
        g_variant_builder_add(&items, "(so)", bus.c_str(), child.path.c_str());
      }
      return g_variant_new("(a(so))", &items);
    }
    if (member == "GetState") {
      GVariant* words = g_variant_new_fixed_array(G_VARIANT_TYPE_UINT32, obj.states.data(), obj.states.size(),
                                                  sizeof(std::uint32_t));
      return g_variant_new_tuple(&words, 1);
    }
    if (member == "GetRoleName") return g_variant_new("(s)", obj.role.c_str());
    if (member == "Get Name") return g_variant_new("(v)", g_variant_new_string(obj.name.c_str()));
    if (member == "Get NActions") return g_variant_new("(v)", g_variant_new_int32(obj.actions));
    if (member == "GetText") {
      gint32 start = 0, end = 0;
      g_variant_get(arguments, "(ii)", &start, &end);
      gchar* part = g_utf8_substring(obj.text.c_str(), start, std::min<glong>(end, g_utf8_strlen(obj.text.c_str(), -1)));
      GVariant* reply = g_variant_new("(s)", part);
      g_free(part);
      return reply;
    }
    if (member == "DoAction") {
      ++actions;
      return g_variant_new("(b)", obj.action_result);
    }
    if (member == "GetExtents") return g_variant_new("((iiii))", obj.x, obj.y, obj.width, obj.height);
    if (member == "GrabFocus") return g_variant_new("(b)", obj.focus_result);
    if (member == "GetAddress") return g_variant_new("(s)", obj.text.c_str());
    return nullptr;
  }

  void answer(GDBusMessage* message) {
    std::string path = g_dbus_message_get_path(message);
    std::string member = g_dbus_message_get_member(message);
    GVariant* arguments = g_dbus_message_get_body(message);
    if (member == "Get" && arguments && g_variant_is_of_type(arguments, G_VARIANT_TYPE("(ss)"))) {
      const char* property = nullptr;
      g_variant_get(arguments, "(&s&s)", nullptr, &property);
      member += std::string(" ") + property;
    }
    GVariant* body = nullptr;
    Behaviour behaviour;
    {
      std::lock_guard lock(owner->mutex_);
      calls.push_back(path + " " + member);
      auto found = owner->objects_.find(path);
      if (found != owner->objects_.end()) {
        Obj& obj = found->second;
        if (auto special = obj.behaviour.find(member); special != obj.behaviour.end()) {
          if (special->second.normal_first > 0) {
            --special->second.normal_first;
          } else {
            behaviour = special->second;
          }
        }
        if (behaviour.kind == Behaviour::Kind::body) {
          body = g_variant_parse(nullptr, behaviour.body.c_str(), nullptr, nullptr, nullptr);
        } else if (behaviour.kind == Behaviour::Kind::normal) {
          body = default_body(obj, member, arguments);
        }
      }
    }
    if (behaviour.kind == Behaviour::Kind::hang) return;
    GDBusMessage* reply = body ? g_dbus_message_new_method_reply(message)
                               : g_dbus_message_new_method_error(message, "org.freedesktop.DBus.Error.Failed",
                                                                 "the stand-in refuses %s", member.c_str());
    if (body) g_dbus_message_set_body(reply, body);
    if (behaviour.delay.count() == 0) {
      send(reply);
      return;
    }
    std::lock_guard lock(late_mutex);
    late.emplace_back([this, reply, delay = behaviour.delay] {
      std::unique_lock wait(late_mutex);
      if (!late_wake.wait_for(wait, delay, [this] { return closing; })) send(reply);
      else g_object_unref(reply);
    });
  }

  void send(GDBusMessage* reply) {
    g_dbus_connection_send_message(connection, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(reply);
  }
};

StandinApp::StandinApp(const std::string& address, const std::string& name) : impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
  GError* error = nullptr;
  impl_->connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!impl_->connection) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("stand-in app cannot connect: " + text);
  }
  g_dbus_connection_set_exit_on_close(impl_->connection, FALSE);
  bus_ = g_dbus_connection_get_unique_name(impl_->connection);
  Obj root;
  root.role = "application";
  root.name = name;
  objects_[root_path] = root;
  impl_->filter = g_dbus_connection_add_filter(impl_->connection, Impl::on_message, impl_.get(), nullptr);
}

StandinApp::~StandinApp() = default;

void StandinApp::own(const std::string& name) {
  GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "RequestName",
                                                g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                                                G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  if (!reply) throw std::runtime_error("stand-in cannot own " + name);
  g_variant_unref(reply);
}

Obj& StandinApp::at(const std::string& path) {
  std::lock_guard lock(mutex_);
  return objects_[path];
}

std::string StandinApp::add(const std::string& parent, Obj obj) {
  std::lock_guard lock(mutex_);
  std::string path = "/o" + std::to_string(++counter_);
  objects_[parent].children.push_back(Ref{"", path});
  objects_[path] = std::move(obj);
  return path;
}

std::vector<std::string> StandinApp::calls() const {
  std::lock_guard lock(mutex_);
  return impl_->calls;
}

std::size_t StandinApp::actions_done() const {
  std::lock_guard lock(mutex_);
  return impl_->actions;
}

// ---- processes -------------------------------------------------------------

Child::Child(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  gint out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, args.data(), nullptr,
                                static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH), nullptr,
                                nullptr, &pid_, nullptr, &out, nullptr, &error)) {
    std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("cannot start " + argv[0] + ": " + text);
  }
  char c = 0;
  while (::read(out, &c, 1) == 1 && c != '\n') line_ += c;
  ::close(out);
}

Child::~Child() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

// ---- the whole service ---------------------------------------------------------

Standin::Standin() {
  char pattern[] = "/tmp/atspi-standin-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  directory_ = pattern;
  session_ = std::make_unique<platform::testing::SessionBus>();
  a11y_ = std::make_unique<platform::testing::SessionBus>();
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    had_env_ = true;
    old_env_ = old;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", session_->address().c_str(), 1);
  registry_ = std::make_unique<StandinApp>(a11y_->address(), "main");
  registry_->own("org.a11y.atspi.Registry");
}

Standin::~Standin() {
  registry_.reset();
  bus_service_.reset();
  a11y_.reset();
  session_.reset();
  if (had_env_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", old_env_.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory_, ignored);
}

void Standin::serve_bus(Behaviour behaviour, std::optional<std::string> address) {
  bus_service_ = std::make_unique<StandinApp>(session_->address(), "");
  bus_service_->own("org.a11y.Bus");
  Obj& service = bus_service_->at("/org/a11y/bus");
  service.text = address.value_or(a11y_->address());
  service.behaviour["GetAddress"] = std::move(behaviour);
}

void Standin::list(const std::vector<const StandinApp*>& apps) {
  std::vector<Ref> refs;
  for (const auto* app : apps) refs.push_back(Ref{app->bus(), root_path});
  list_refs(std::move(refs));
}

void Standin::list_refs(std::vector<Ref> refs) {
  registry_->edit([&](auto& objects) { objects[root_path].children = std::move(refs); });
}

std::unique_ptr<StandinApp> Standin::app(const std::string& name, std::uint32_t window_states) {
  auto app = std::make_unique<StandinApp>(a11y_->address(), name);
  Obj window;
  window.name = "Window";
  window.states = {window_states};
  app->edit([&](auto& objects) {
    objects[root_path].children.push_back(Ref{"", "/w"});
    objects["/w"] = window;
  });
  return app;
}

void Standin::restart_a11y() {
  registry_.reset();
  a11y_.reset();
  a11y_ = std::make_unique<platform::testing::SessionBus>();
  registry_ = std::make_unique<StandinApp>(a11y_->address(), "main");
  registry_->own("org.a11y.atspi.Registry");
  if (bus_service_) bus_service_->edit([&](auto& objects) { objects["/org/a11y/bus"].text = a11y_->address(); });
}

}  // namespace computer_testing

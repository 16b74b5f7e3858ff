// Test double of the desktop's accessibility service: two private
// dbus-daemons (a session bus without service files, so nothing is ever
// started on demand, and an accessibility bus), the "org.a11y.Bus" service
// on the first, the registry and any number of applications on the second.
// Applications answer from an object table the test writes; any call can be
// made to hang, fail, answer late or answer a body of another type. Replies
// are sent from GDBus's worker thread and a main loop thread of the stand-in.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/session_bus.hpp"

namespace computer_testing {

// How one method answers instead of its default reply.
struct Behaviour {
  enum class Kind { normal, hang, error, body };
  Kind kind = Kind::normal;
  std::string body;  // GVariant text of the reply body, for `body`
  std::chrono::milliseconds delay{0};
  std::size_t normal_first = 0;  // answers as usual this many times first

  static Behaviour hang() { return {Kind::hang, {}, {}, 0}; }
  static Behaviour error() { return {Kind::error, {}, {}, 0}; }
  static Behaviour reply(std::string text) { return {Kind::body, std::move(text), {}, 0}; }
  static Behaviour late(std::chrono::milliseconds delay) { return {Kind::normal, {}, delay, 0}; }
};

inline constexpr std::uint32_t showing = 1u << 25;
inline constexpr std::uint32_t sensitive = 1u << 24;
inline constexpr std::uint32_t active = 1u << 1;
inline constexpr std::uint32_t visible_states = showing | sensitive;

struct Ref {
  std::string bus;  // empty: the same application
  std::string path;
};

// One accessible object. `behaviour` is keyed by method name, "Get Name" and
// "Get NActions" for the two properties.
struct Obj {
  std::string role = "frame";
  std::string name;
  std::vector<std::uint32_t> states{visible_states};
  std::vector<Ref> children;
  std::string text;
  std::int32_t actions = 0;
  bool action_result = true;
  std::int32_t x = 0, y = 0, width = 10, height = 10;
  bool focus_result = true;
  std::map<std::string, Behaviour> behaviour;
};

inline const std::string root_path = "/org/a11y/atspi/accessible/root";

// One connection on the accessibility bus answering from an object table.
class StandinApp {
 public:
  // Connects to `address`; root object named `name` (applications name
  // themselves through their root's "Name").
  StandinApp(const std::string& address, const std::string& name);
  ~StandinApp();
  StandinApp(const StandinApp&) = delete;
  StandinApp& operator=(const StandinApp&) = delete;

  const std::string& bus() const { return bus_; }
  // Takes the well-known name on the bus (the registry).
  void own(const std::string& name);

  // Edits the table under its lock.
  template <class F>
  void edit(F&& change) {
    std::lock_guard lock(mutex_);
    change(objects_);
  }
  Obj& at(const std::string& path);  // for set-up before any call
  // Adds an object below `parent` and answers its path.
  std::string add(const std::string& parent, Obj obj);

  // "path member" of every call received, in order.
  std::vector<std::string> calls() const;
  std::size_t actions_done() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  std::string bus_;
  mutable std::mutex mutex_;
  std::map<std::string, Obj> objects_;
  std::size_t counter_ = 0;
  friend struct Impl;
};

class Standin {
 public:
  // Starts both buses; the session bus's address goes into
  // DBUS_SESSION_BUS_ADDRESS for the life of the stand-in.
  Standin();
  ~Standin();

  const std::string& session_address() const { return session_->address(); }
  const std::string& a11y_address() const { return a11y_->address(); }

  // The "org.a11y.Bus" service; absent until started.
  void serve_bus(Behaviour behaviour = {}, std::optional<std::string> address = std::nullopt);

  // The registry, listing `apps` in this order.
  void list(const std::vector<const StandinApp*>& apps);
  void list_refs(std::vector<Ref> refs);
  StandinApp& registry() { return *registry_; }

  // A new application with one showing frame "Window" at "/w"; its root is
  // named `name`.
  std::unique_ptr<StandinApp> app(const std::string& name, std::uint32_t window_states = visible_states);

  // Stops the accessibility bus and starts a new one at a new address;
  // the registry moves over, applications do not.
  void restart_a11y();

  const std::string& directory() const { return directory_; }

 private:
  std::string directory_;
  std::string old_env_;
  bool had_env_ = false;
  std::unique_ptr<platform::testing::SessionBus> session_;
  std::unique_ptr<platform::testing::SessionBus> a11y_;
  std::unique_ptr<StandinApp> bus_service_;
  std::unique_ptr<StandinApp> registry_;
};

// A child process whose first stdout line is read; killed when dropped.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

}  // namespace computer_testing

// Element-table entries per second of `Atspi::tree` over a real GTK 3 window
// of about 2000 named buttons in nested boxes, on at-spi2-core under Xvfb,
// against the floor: a plain loop on one private GDBus connection asking the
// same questions per node in the same order with g_dbus_connection_call_sync.
// The two walks run in turn, five times, and the median of the pairs' ratios
// is judged. Also says whether the window is walked within the 4 s deadline
// untruncated. Exits 1 when the median is below 0.8 of the floor.
#include <gio/gio.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/core.h>
#include <string>

#include "bench/interleaved.hpp"
#include "computer/atspi.hpp"
#include "computer/testing/atspi_standin.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double goal = 0.8;

GVariant* ask(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
              GVariant* args) {
  return g_dbus_connection_call_sync(bus, dest, path, iface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 700,
                                     nullptr, nullptr);
}

std::vector<std::pair<std::string, std::string>> children(GDBusConnection* bus, const std::string& dest,
                                                          const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  GVariant* reply = ask(bus, dest.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetChildren", nullptr);
  if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(a(so))"))) {
    if (reply) g_variant_unref(reply);
    return out;
  }
  GVariantIter* iter = nullptr;
  const char* name = nullptr;
  const char* object = nullptr;
  g_variant_get(reply, "(a(so))", &iter);
  while (g_variant_iter_next(iter, "(&s&o)", &name, &object)) out.emplace_back(name, object);
  g_variant_iter_free(iter);
  g_variant_unref(reply);
  return out;
}

std::string name_of(GDBusConnection* bus, const std::string& dest, const std::string& path) {
  GVariant* reply = ask(bus, dest.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get",
                        g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"));
  std::string name;
  if (reply) {
    GVariant* inner = nullptr;
    g_variant_get(reply, "(v)", &inner);
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING)) name = g_variant_get_string(inner, nullptr);
    g_variant_unref(inner);
    g_variant_unref(reply);
  }
  return name;
}

// The floor's node: state, role name, name, children, as the walk asks them.
std::size_t floor_node(GDBusConnection* bus, const std::string& dest, const std::string& path) {
  GVariant* state = ask(bus, dest.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetState", nullptr);
  if (!state) return 0;
  g_variant_unref(state);
  GVariant* role = ask(bus, dest.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "GetRoleName", nullptr);
  if (!role) return 0;
  g_variant_unref(role);
  name_of(bus, dest, path);
  std::size_t count = 1;
  for (const auto& [child_bus, child_path] : children(bus, dest, path)) count += floor_node(bus, child_bus, child_path);
  return count;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
  char pattern[] = "/tmp/bench-atspi-XXXXXX";
  if (!::mkdtemp(pattern)) return 2;
  const std::string directory = pattern;
  const std::string runtime = directory + "/runtime";
  ::mkdir(runtime.c_str(), 0700);
  ::setenv("HOME", directory.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("GDK_BACKEND", "x11", 1);
  ::unsetenv("NO_AT_BRIDGE");
  int status = 0;
  {
    computer_testing::Child xvfb({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
    ::setenv("DISPLAY", (":" + xvfb.first_line()).c_str(), 1);
    computer_testing::Child session({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"});
    ::setenv("DBUS_SESSION_BUS_ADDRESS", session.first_line().c_str(), 1);
    computer_testing::Child window({"/usr/bin/python3", BUTTONS_PY});
    if (window.first_line() != "ready") {
      std::fprintf(stderr, "the GTK window did not start\n");
      return 2;
    }
    computer_linux_atspi::Atspi reader(
        false, {[](std::uint32_t) -> computer_input::Result<bool> { return false; },
                [](std::uint32_t) -> computer_input::Result<void> { return {}; }});
    // The window registers a moment after it maps.
    auto first = reader.tree("Bench");
    for (auto start = Clock::now(); (!first || first->nodes.empty()) && seconds_since(start) < 60;) {
      first = reader.tree("Bench");
    }
    if (!first) {
      std::fprintf(stderr, "no snapshot: %s\n", first.error().c_str());
      return 2;
    }

    GVariant* address = g_dbus_connection_call_sync(
        g_dbus_connection_new_for_address_sync(session.first_line().c_str(),
                                               static_cast<GDBusConnectionFlags>(
                                                   G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                               nullptr, nullptr, nullptr),
        "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
        G_DBUS_CALL_FLAGS_NONE, 700, nullptr, nullptr);
    const char* a11y = nullptr;
    g_variant_get(address, "(&s)", &a11y);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        a11y,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    std::pair<std::string, std::string> window_ref;
    for (const auto& app : children(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root")) {
      if (name_of(bus, app.first, app.second) == "Bench") window_ref = children(bus, app.first, app.second).at(0);
    }
    struct Walk {
      double seconds = 0;
      std::size_t entries = 0;
      bool truncated = false;
    };
    const auto runs = bench::interleaved(
        [&] {
          const auto start = Clock::now();
          const auto entries = floor_node(bus, window_ref.first, window_ref.second);
          return Walk{seconds_since(start), entries, false};
        },
        [&] {
          const auto start = Clock::now();
          auto tree = reader.tree("Bench");
          const double took = seconds_since(start);
          if (!tree) return Walk{took, 0, true};
          return Walk{took, reader.elements().size(), tree->truncated};
        });
    const auto rate = [](const Walk& w) { return static_cast<double>(w.entries) / w.seconds; };
    const auto floor_rates = bench::figures(runs.floor, rate);
    const auto rates = bench::figures(runs.subject, rate);
    const auto ratios = bench::ratios(rates, floor_rates);
    bench::print_runs({{"floor entries", bench::figures(runs.floor, [](const Walk& w) { return w.entries; }), 0},
                       {"floor s", bench::figures(runs.floor, [](const Walk& w) { return w.seconds; })},
                       {"tree entries", bench::figures(runs.subject, [](const Walk& w) { return w.entries; }), 0},
                       {"tree s", bench::figures(runs.subject, [](const Walk& w) { return w.seconds; })},
                       {"ratio", ratios, 2}});
    const double ratio = bench::median(ratios);
    const double seconds = bench::median(bench::figures(runs.subject, [](const Walk& w) { return w.seconds; }));
    if (std::any_of(runs.subject.begin(), runs.subject.end(), [](const Walk& w) { return w.entries == 0; })) {
      std::fprintf(stderr, "a walk failed\n");
      return 2;
    }
    const bool whole = std::none_of(runs.subject.begin(), runs.subject.end(), [](const Walk& w) { return w.truncated; });
    fmt::print("Atspi::tree: {:.0f} entries/s (median)\n", bench::median(rates));
    fmt::print("floor (call_sync loop): {:.0f} entries/s (median)\n", bench::median(floor_rates));
    fmt::print("median ratio {:.2f} of the floor (goal at least {:.1f}): {}\n", ratio, goal,
               ratio >= goal ? "met" : "missed");
    fmt::print("walked within the 4 s deadline untruncated: {}\n", (whole && seconds < 4.0) ? "yes" : "no");
    if (ratio < goal) status = 1;
    g_object_unref(bus);
    g_variant_unref(address);
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
  return status;
}

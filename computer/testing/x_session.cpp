#include "computer/testing/x_session.hpp"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include <asio.hpp>

#include "computer/x11_support.hpp"
#include "platform/runtime/child_process.hpp"
#include "platform/testing/session_bus.hpp"

namespace computer_testing {

namespace {

int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

struct Program::State {
  asio::io_context io;
  std::optional<platform::runtime::ChildProcess> child;
  int out = -1;
  int in = -1;
  std::string buffer;
  ~State() {
    if (out >= 0) ::close(out);
    if (in >= 0) ::close(in);
  }
};

Program::Program(const std::string& program, std::vector<std::string> args, Env env)
    : Program(program, std::move(args), std::move(env), false) {}

Program Program::with_input(const std::string& program, std::vector<std::string> args, Env env) {
  return Program(program, std::move(args), std::move(env), true);
}

Program::Program(const std::string& program, std::vector<std::string> args, Env env, bool input)
    : state_(std::make_unique<State>()) {
  platform::runtime::SpawnOptions options;
  if (program.find('/') == std::string::npos) {
    auto found = platform::runtime::find_on_path(program);
    if (!found) throw std::runtime_error(program + " is not installed");
    options.program = *found;
  } else {
    options.program = program;
  }
  options.args = std::move(args);
  options.env = std::move(env);
  options.out = platform::runtime::Stdio::pipe;
  options.err = platform::runtime::Stdio::inherit;
  options.in = input ? platform::runtime::Stdio::pipe : platform::runtime::Stdio::null;
  options.kill_on_drop = true;
  auto child = platform::runtime::ChildProcess::spawn(state_->io.get_executor(), std::move(options));
  if (!child) throw std::runtime_error(program + ": " + child.error());
  state_->out = child->take_stdout()->release();
  if (input) state_->in = child->take_stdin()->release();
  state_->child.emplace(std::move(*child));
}

Program::~Program() = default;
Program::Program(Program&&) noexcept = default;
Program& Program::operator=(Program&&) noexcept = default;

int Program::pid() const { return state_->child->pid(); }

std::optional<std::string> Program::line(std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto end = state_->buffer.find('\n'); end != std::string::npos) {
      std::string line = state_->buffer.substr(0, end);
      state_->buffer.erase(0, end + 1);
      return line;
    }
    pollfd ready{state_->out, POLLIN, 0};
    if (::poll(&ready, 1, remaining_ms(deadline)) <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t got = ::read(state_->out, chunk, sizeof chunk);
    if (got <= 0) return std::nullopt;
    state_->buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> Program::line_starting(const std::string& prefix, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto next = line(std::chrono::milliseconds(remaining_ms(deadline)));
    if (!next || next->starts_with(prefix)) return next;
  }
}

std::optional<int> Program::wait(std::chrono::milliseconds wait) {
  std::optional<platform::runtime::ExitStatus> status;
  asio::co_spawn(state_->io, [&]() -> asio::awaitable<void> { status = co_await state_->child->wait(); },
                 asio::detached);
  state_->io.restart();
  state_->io.run_for(wait);
  if (!status) return std::nullopt;
  return status->code;
}

void Program::write(const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    ssize_t wrote = ::write(state_->in, text.data() + done, text.size() - done);
    if (wrote <= 0) return;
    done += static_cast<std::size_t>(wrote);
  }
}

int run(const std::string& program, std::vector<std::string> args, Env env) {
  Program child(program, std::move(args), std::move(env));
  while (child.line()) {
  }
  return child.wait().value_or(-1);
}

Xvfb::Xvfb(std::string screen, std::vector<std::string> extra) : bus_(platform::testing::process_session_bus()) {
  std::vector<std::string> args = {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", std::move(screen)};
  args.insert(args.end(), extra.begin(), extra.end());
  server_.emplace("Xvfb", std::move(args));
  // -displayfd: the number comes once the server accepts connections.
  auto number = server_->line();
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + *number;
}

Connection::Connection(const std::string& display) {
  int screen = 0;
  connection_ = xcb_connect(display.c_str(), &screen);
  if (xcb_connection_has_error(connection_) != 0) throw std::runtime_error("cannot connect to " + display);
  root_ = computer_x11::screen_root(connection_, screen);
  select_input(root_, XCB_EVENT_MASK_PROPERTY_CHANGE);
}

Connection::~Connection() { xcb_disconnect(connection_); }

xcb_atom_t Connection::atom(const char* name) {
  auto* reply = xcb_intern_atom_reply(
      connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

xcb_window_t Connection::window(std::int16_t x, std::int16_t y, std::uint16_t width, std::uint16_t height,
                                xcb_window_t parent) {
  xcb_window_t id = xcb_generate_id(connection_);
  const std::uint32_t values[] = {0x336699};
  xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, parent != 0 ? parent : root_, x, y, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL, values);
  xcb_map_window(connection_, id);
  sync();
  return id;
}

void Connection::set_cardinal_or_window(xcb_window_t window, const char* property, xcb_atom_t type,
                                        std::uint32_t value) {
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, atom(property), type, 32, 1, &value);
  sync();
}

void Connection::set_pid(xcb_window_t window, std::uint32_t pid) {
  set_cardinal_or_window(window, "_NET_WM_PID", XCB_ATOM_CARDINAL, pid);
}

void Connection::set_wm_state(xcb_window_t window) {
  xcb_atom_t wm_state = atom("WM_STATE");
  const std::uint32_t normal[] = {1, 0};
  xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, wm_state, wm_state, 32, 2, normal);
  sync();
}

std::optional<std::uint32_t> Connection::property(xcb_window_t window, const char* property, xcb_atom_t type) {
  auto* reply =
      xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, atom(property), type, 0, 1), nullptr);
  std::optional<std::uint32_t> value;
  if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    value = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  }
  std::free(reply);
  return value;
}

void Connection::sync() { std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }

bool Connection::until_button_press(xcb_window_t window, std::int16_t x, std::int16_t y,
                                    std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (auto event = next_event(deadline)) {
    if ((event->response_type & 0x7F) != XCB_BUTTON_PRESS) continue;
    const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event.get());
    if (press->event == window && press->event_x == x && press->event_y == y && press->root == root_) return true;
  }
  return false;
}

void Connection::select_input(xcb_window_t window, std::uint32_t mask) {
  xcb_change_window_attributes(connection_, window, XCB_CW_EVENT_MASK, &mask);
  sync();
}

Connection::Event Connection::next_event(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto* event = xcb_poll_for_event(connection_)) return Event(event, &std::free);
    pollfd ready{xcb_get_file_descriptor(connection_), POLLIN, 0};
    if (::poll(&ready, 1, remaining_ms(deadline)) <= 0) return Event(nullptr, &std::free);
  }
}

}  // namespace computer_testing

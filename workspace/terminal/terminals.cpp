#include "workspace/terminal/terminals.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <thread>

#include "workspace/terminal/session.hpp"

namespace workspace::terminal {

using platform::json::Record;
using platform::webview::AppHandle;
using platform::webview::JsonText;

namespace {

// A pseudo-terminal hands over at most about 4 KiB a read; while the shell
// prints fast the reader reads on, up to this much, and feeds, keeps and
// sends it as one chunk: one lock, one pass of the emulator and one event
// instead of sixteen.
constexpr std::size_t read_size = 64 * 1024;

// Reads what the terminal has, up to the buffer's end: how much, and whether
// the terminal has ended (end of file, or EIO once every holder of the slave
// is gone) or failed.
struct Reading {
  std::size_t size = 0;
  bool ended = false;
};
Reading read_available(int fd, std::string& buffer) {
  Reading reading;
  while (reading.size < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + reading.size, buffer.size() - reading.size);
    if (n > 0) {
      reading.size += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    reading.ended = true;
    break;
  }
  return reading;
}

JsonText id_payload(std::uint32_t id) {
  Record payload = Record::object();
  payload["id"] = id;
  return JsonText{payload};
}

void notify(int event_fd) {
  const std::uint64_t one = 1;
  ssize_t ignored = ::write(event_fd, &one, sizeof one);
  (void)ignored;
}

// The reader thread. It owns the terminal's reads and drains the write queue
// when the terminal has room again; it never takes the registry lock.
void pump(AppHandle app, std::uint32_t id, std::shared_ptr<Terminals::Shared> shared) {
  Channel& channel = shared->channel;
  std::string buffer(read_size, '\0');
  std::string filtered;
  Utf8Carry carry;
  for (;;) {
    const short events = static_cast<short>(POLLIN | (channel.has_queued() ? POLLOUT : 0));
    pollfd fds[2] = {{channel.master(), events, 0}, {channel.wake_fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      channel.clear_wake();
      if (channel.stop_requested()) return;
    }
    if (fds[0].revents & POLLOUT) channel.drain();
    if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;

    const Reading reading = read_available(channel.master(), buffer);
    if (reading.size == 0) {
      if (reading.ended) return;
      continue;
    }

    std::string_view chunk{buffer.data(), reading.size};
    std::size_t queries = 0;
    if (chunk.find(cursor_query) != std::string_view::npos) {
      queries = strip_cursor_queries(chunk, filtered);
      chunk = filtered;
    }
    Cursor cursor;
    std::uint64_t end;
    {
      std::lock_guard lock{shared->output_lock};
      Output& output = shared->output;
      output.screen.feed(chunk);
      output.history.append(chunk);
      output.last_output = Clock::now();
      output.total += chunk.size();
      end = output.total;
      cursor = output.screen.cursor();
    }
    if (queries > 0) {
      // Every query of the chunk gets the position after the whole chunk.
      const std::string reply = cursor_report(cursor.row, cursor.col);
      for (std::size_t i = 0; i < queries; ++i) (void)channel.reply(reply);
    }
    // The payload makes the text valid UTF-8 itself.
    const std::string_view text = carry.take(chunk);
    if (!text.empty()) app.emit_to("main", "terminal-output", JsonText::raw(output_payload(text, end, id)));
    if (reading.ended) return;
  }
}

// Waits until every pidfd reports its process ended, or `deadline` passes;
// answers which ones ended.
std::vector<bool> wait_all(const std::vector<int>& pidfds, Clock::time_point deadline) {
  std::vector<bool> ended(pidfds.size(), false);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<std::size_t> which;
    for (std::size_t i = 0; i < pidfds.size(); ++i) {
      if (ended[i] || pidfds[i] < 0) continue;
      fds.push_back({pidfds[i], POLLIN, 0});
      which.push_back(i);
    }
    if (fds.empty()) return ended;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ended;
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) ended[which[k]] = true;
    }
  }
}

// The exit waiter: reaps exactly this shell, so no group signal can reach a
// process group whose id was handed out again.
void wait_for_exit(AppHandle app, std::uint32_t id, std::shared_ptr<Terminals::Shared> shared) {
  Child& child = *shared->child;
  // A shell that dies of `close`'s hang-up at once may be reaped here before
  // the close event is seen; its job still needs watching then.
  if (!child.wait(shared->close_event.get()) || shared->closed) {
    // Neither a shell nor a foreground job that ignores the hang-up is
    // allowed to stay.
    auto job = shared->take_job();
    const std::vector<int> pidfds{child.pidfd(), job ? job->pidfd() : -1};
    const auto ended = wait_all(pidfds, Clock::now() + Terminals::close_grace);
    if (!ended[0]) child.signal_groups(SIGKILL, shared->channel.master());
    if (job && job->alive()) job->signal(SIGKILL);
    child.wait();
  }
  shared->running = false;
  app.emit_to("main", "terminal-exit", id_payload(id));
  // A closed terminal's output has no reader any more; letting go of the
  // master also hangs up whatever still holds the terminal open.
  if (shared->closed) shared->channel.request_stop();
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string{value};
}

}  // namespace

std::string no_terminal(std::uint32_t id) { return "There is no terminal " + std::to_string(id) + "."; }

Terminals::Terminals(AppHandle app) : app_(std::move(app)) {}

Terminals::~Terminals() { close_all(); }

std::shared_ptr<Terminals::Session> Terminals::find_locked(std::uint32_t id) const {
  auto found = sessions_.find(id);
  return found == sessions_.end() ? nullptr : found->second;
}

tl::expected<TerminalInfo, std::string> Terminals::create(std::optional<std::string> cwd, std::optional<Size> size) {
  const Size chosen = size.value_or(default_size);

  std::optional<std::string> dir;
  std::error_code ec;
  if (cwd && std::filesystem::is_directory(*cwd, ec)) {
    dir = *cwd;
  } else if (auto home = environment("HOME")) {
    dir = *home;
  }
  if (dir && dir->empty()) dir.reset();  // an empty HOME names no directory

  std::string shell = "/bin/sh";
  if (auto value = environment("SHELL"); value && platform::text::is_valid_utf8(*value)) shell = *value;

  SpawnRequest request{shell, dir, environment_with_term("xterm-256color"), chosen.rows, chosen.cols};
  auto spawned = spawn(request);
  if (!spawned) return tl::unexpected(spawned.error());

  auto session = std::make_shared<Session>();
  session->shared = std::make_shared<Shared>(std::move(*spawned), chosen);
  const std::uint32_t id = next_id_.fetch_add(1);
  session->title = shell_title(shell);
  session->cwd = dir ? platform::text::lossy_utf8(*dir) : std::string{};
  TerminalInfo info{id, session->title, session->cwd, true};

  {
    std::lock_guard lock{lock_};
    sessions_.emplace(id, session);
  }
  auto shared = session->shared;
  bool reader_started = false;
  try {
    std::thread{pump, app_, id, shared}.detach();
    reader_started = true;
    std::thread{wait_for_exit, app_, id, shared}.detach();
  } catch (const std::system_error& e) {
    // Without both threads the terminal can be neither read nor reaped: undo it.
    {
      std::lock_guard lock{lock_};
      sessions_.erase(id);
    }
    shared->closed = true;
    shared->child->signal_groups(SIGKILL, shared->channel.master());
    shared->child->wait();
    shared->running = false;
    if (reader_started) shared->channel.request_stop();
    return tl::unexpected(std::string{"could not start the terminal's threads: "} + e.what());
  }
  app_.emit_to("main", "terminal-opened", JsonText{to_record(info)});
  return info;
}

tl::expected<std::shared_ptr<Terminals::Shared>, std::string> Terminals::shared_of(std::uint32_t id) const {
  std::lock_guard lock{lock_};
  auto session = find_locked(id);
  if (!session) return tl::unexpected(no_terminal(id));
  return session->shared;
}

tl::expected<void, std::string> Terminals::write(std::uint32_t id, std::string_view data) {
  // The writer lock is never taken under the registry lock.
  auto shared = shared_of(id);
  if (!shared) return tl::unexpected(shared.error());
  return (*shared)->channel.write(data);
}

tl::expected<std::size_t, std::string> Terminals::queued_input(std::uint32_t id) {
  auto shared = shared_of(id);
  if (!shared) return tl::unexpected(shared.error());
  return (*shared)->channel.queued_bytes();
}

tl::expected<void, std::string> Terminals::resize(std::uint32_t id, std::uint16_t rows, std::uint16_t cols) {
  std::lock_guard lock{lock_};
  auto session = find_locked(id);
  if (!session) return tl::unexpected(no_terminal(id));
  Shared& shared = *session->shared;
  {
    std::lock_guard output_lock{shared.output_lock};
    shared.output.screen.resize(rows, cols);
  }
  return shared.channel.resize(rows, cols);
}

tl::expected<Replay, std::string> Terminals::replay(std::uint32_t id) {
  std::lock_guard lock{lock_};
  auto session = find_locked(id);
  if (!session) return tl::unexpected(no_terminal(id));
  Shared& shared = *session->shared;
  std::lock_guard output_lock{shared.output_lock};
  return Replay{platform::text::lossy_utf8(shared.output.history.view()), shared.output.total};
}

tl::expected<void, std::string> Terminals::close(std::uint32_t id) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock{lock_};
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return tl::unexpected(no_terminal(id));
    session = std::move(found->second);
    sessions_.erase(found);
  }
  Shared& shared = *session->shared;
  shared.closed = true;
  if (shared.running) {
    shared.keep_job(ForegroundJob::of(shared.channel.master(), shared.child->pid()));
    shared.child->signal_groups(SIGHUP);
    notify(shared.close_event.get());
  } else {
    shared.channel.request_stop();
  }
  app_.emit_to("main", "terminal-closed", id_payload(id));
  return {};
}

void Terminals::close_all() {
  std::lock_guard lock{lock_};
  if (sessions_.empty()) return;
  const auto deadline = Clock::now() + close_all_grace;
  struct HungUp {
    std::shared_ptr<Shared> shared;
    std::optional<ForegroundJob> job;
  };
  std::vector<HungUp> hung_up;
  for (auto& [id, session] : sessions_) {
    Shared& shared = *session->shared;
    shared.closed = true;
    if (shared.running) {
      auto job = ForegroundJob::of(shared.channel.master(), shared.child->pid());
      shared.child->signal_groups(SIGHUP, shared.channel.master());
      hung_up.push_back({session->shared, std::move(job)});
    } else {
      shared.channel.request_stop();
    }
  }
  sessions_.clear();

  // One wait for all of them: the exit path must not take 500 ms per shell.
  std::vector<int> pidfds;
  for (const auto& h : hung_up) {
    pidfds.push_back(h.shared->child->pidfd());
    pidfds.push_back(h.job ? h.job->pidfd() : -1);
  }
  const auto ended = wait_all(pidfds, deadline);
  for (std::size_t i = 0; i < hung_up.size(); ++i) {
    const auto& h = hung_up[i];
    if (!ended[2 * i]) h.shared->child->signal_groups(SIGKILL, h.shared->channel.master());
    if (h.job && !ended[2 * i + 1]) h.job->signal(SIGKILL);
  }
}

std::vector<TerminalInfo> Terminals::list() {
  std::lock_guard lock{lock_};
  std::vector<TerminalInfo> out;
  out.reserve(sessions_.size());
  for (const auto& [id, session] : sessions_) {
    out.push_back({id, session->title, session->cwd, session->shared->running.load()});
  }
  return out;  // the map keeps them by id
}

tl::expected<void, std::string> Terminals::visit_output(std::uint32_t id,
                                                        const std::function<void(const Output&)>& f) {
  std::lock_guard lock{lock_};
  auto session = find_locked(id);
  if (!session) return tl::unexpected(no_terminal(id));
  std::lock_guard output_lock{session->shared->output_lock};
  f(session->shared->output);
  return {};
}

tl::expected<bool, std::string> Terminals::is_running(std::uint32_t id) {
  std::lock_guard lock{lock_};
  auto session = find_locked(id);
  if (!session) return tl::unexpected(no_terminal(id));
  return session->shared->running.load();
}

}  // namespace workspace::terminal

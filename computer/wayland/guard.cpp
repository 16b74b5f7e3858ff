#include "computer/wayland/guard.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/json/json.hpp"

namespace computer_wayland {
namespace {

using Clock = std::chrono::steady_clock;

struct Socket {
  int fd = -1;
  explicit Socket(int f) : fd(f) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// "127.x.y.z:port" or "[::1]:port", port 1-65535 in decimal digits only.
std::optional<sockaddr_storage> loopback_address(std::string_view addr, socklen_t& length) {
  auto colon = addr.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = addr.substr(0, colon);
  std::string_view port_text = addr.substr(colon + 1);
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  if (error != std::errc() || end != port_text.data() + port_text.size() || port == 0 || port > 65535) {
    return std::nullopt;
  }
  sockaddr_storage storage{};
  if (host == "[::1]") {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    v6->sin6_port = htons(static_cast<std::uint16_t>(port));
    length = sizeof(sockaddr_in6);
    return storage;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  std::string host_text(host);
  // inet_pton takes only the dotted quad, never a name or a short form.
  if (::inet_pton(AF_INET, host_text.c_str(), &v4->sin_addr) != 1) return std::nullopt;
  if ((ntohl(v4->sin_addr.s_addr) >> 24) != 127) return std::nullopt;
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<std::uint16_t>(port));
  length = sizeof(sockaddr_in);
  return storage;
}

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    return ready > 0;
  }
}

bool connect_within(int fd, const sockaddr_storage& address, socklen_t length) {
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!wait_for(fd, POLLOUT, Clock::now() + guard_connect_limit)) return false;
  int error = 0;
  socklen_t size = sizeof error;
  return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(fd, POLLOUT, deadline)) return false;
      continue;
    }
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// One line (up to and including its line feed, or to the end of the stream)
// within the deadline as a whole, however the peer dribbles it.
std::optional<std::string> read_line(int fd, Clock::time_point deadline) {
  std::string line;
  char chunk[1024];
  for (;;) {
    if (!wait_for(fd, POLLIN, deadline)) return std::nullopt;
    ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return line;
    std::string_view bytes(chunk, static_cast<std::size_t>(got));
    auto feed = bytes.find('\n');
    if (feed != std::string_view::npos) bytes = bytes.substr(0, feed + 1);
    if (line.size() + bytes.size() > guard_reply_max) return std::nullopt;
    line.append(bytes);
    if (feed != std::string_view::npos) return line;
  }
}

tl::unexpected<std::string> refuse(std::string_view text) { return tl::unexpected(std::string(text)); }

}  // namespace

std::optional<Bridge> bridge_from_env() {
  const char* addr = std::getenv("BRIVANE_WORKSPACE_BRIDGE");
  if (addr == nullptr) return std::nullopt;
  const char* token = std::getenv("BRIVANE_WORKSPACE_TOKEN");
  if (token == nullptr) return std::nullopt;
  return Bridge{addr, token};
}

tl::expected<void, std::string> guard(const std::optional<Bridge>& bridge, std::string_view kind) {
  if (!bridge) return refuse(couldnt_ask);
  socklen_t length = 0;
  auto address = loopback_address(bridge->addr, length);
  if (!address) return refuse(couldnt_ask);

  Socket socket(::socket(address->ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (socket.fd < 0 || !connect_within(socket.fd, *address, length)) return refuse(couldnt_ask);

  auto deadline = Clock::now() + guard_reply_limit;
  platform::json::Json request{{"guard", kind}, {"token", bridge->token}};
  if (!send_all(socket.fd, platform::json::dump(request) + "\n", deadline)) return refuse(couldnt_ask);
  auto line = read_line(socket.fd, deadline);
  if (!line || !platform::text::is_valid_utf8(*line)) return refuse(couldnt_ask);

  auto reply = platform::json::parse(*line);
  if (!reply || !reply->is_object()) return refuse(couldnt_ask);
  auto on_brivane = reply->find("onBrivane");
  if (on_brivane == reply->end() || !on_brivane->is_boolean()) return refuse(couldnt_ask);
  if (on_brivane->get<bool>()) return refuse(own_window);
  return {};
}

}  // namespace computer_wayland

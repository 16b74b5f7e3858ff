// Test helper: a scripted stand-in for the desktop application's bridge on
// loopback, answering each connection with a script of the test's own.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace computer_wayland::testing {

// A loopback listener that takes connections one at a time, reads the request
// line and answers with `script` (given the connection), then closes.
class Listener {
 public:
  using Script = std::function<void(int fd)>;

  explicit Listener(Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 8);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  int port() const { return port_; }
  std::string addr() const { return "127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  std::string request() const {
    std::lock_guard lock(mutex_);
    return request_;
  }
  // Every request line so far, in order.
  std::vector<std::string> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd entry{fd_, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0) continue;
      int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) continue;
      ++connections_;
      std::string line;
      char c;
      while (::recv(peer, &c, 1, 0) == 1) {
        line += c;
        if (c == '\n') break;
      }
      {
        std::lock_guard lock(mutex_);
        request_ = line;
        requests_.push_back(line);
      }
      script_(peer);
      ::close(peer);
    }
  }

  Script script_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::string request_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace computer_wayland::testing

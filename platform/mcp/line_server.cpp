#include "platform/mcp/line_server.hpp"

#include <cerrno>
#include <csignal>
#include <optional>
#include <unistd.h>

namespace platform::mcp {
namespace {

const Json null_value;

// Blocking line source over a descriptor. A carriage return right before the
// line feed goes with it; a last line without a line feed still counts.
class LineSource {
 public:
  explicit LineSource(int fd) : fd_(fd) {}

  // A line, nullopt at the end of input or on a read error.
  std::optional<std::string> next() {
    for (;;) {
      if (auto at = buffer_.find('\n', scanned_); at != std::string::npos) {
        std::string line = buffer_.substr(0, at);
        buffer_.erase(0, at + 1);
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      }
      scanned_ = buffer_.size();
      if (ended_) {
        if (buffer_.empty()) return std::nullopt;
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        return line;
      }
      char chunk[8192];
      ssize_t got = ::read(fd_, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return std::nullopt;
      if (got == 0) {
        ended_ = true;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  int fd_;
  std::string buffer_;
  std::size_t scanned_ = 0;
  bool ended_ = false;
};

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

}  // namespace

const Json& member(const Json& value, std::string_view key) {
  if (!value.is_object()) return null_value;
  auto found = value.find(key);
  return found == value.end() ? null_value : *found;
}

RpcError method_not_found(const Json& method) {
  std::string text = "Method not found: ";
  if (method.is_string()) text += method.get_ref<const std::string&>();
  return RpcError{-32601, std::move(text)};
}

std::string protocol_version(const Json& params) {
  const Json& version = member(params, "protocolVersion");
  if (version.is_string()) return version.get<std::string>();
  return std::string(default_protocol_version);
}

void serve_lines(int in_fd, int out_fd, const Handler& handler) {
  std::signal(SIGPIPE, SIG_IGN);
  LineSource lines(in_fd);
  while (auto line = lines.next()) {
    if (!platform::text::is_valid_utf8(*line)) return;
    auto message = platform::json::parse(*line);
    // A batch array has no "id" member, so it falls out here with the rest.
    if (!message || !message->is_object() || !message->contains("id")) continue;
    Request request{member(*message, "id"), member(*message, "method"), member(*message, "params")};
    auto answer = handler(request);
    Json reply = Json::object();
    reply["id"] = request.id;
    reply["jsonrpc"] = "2.0";
    if (answer) {
      reply["result"] = std::move(*answer);
    } else {
      reply["error"] = Json{{"code", answer.error().code}, {"message", answer.error().message}};
    }
    // A descriptor write goes straight to the pipe: nothing is left buffered.
    if (!write_all(out_fd, platform::json::dump(reply) + "\n")) return;
  }
}

}  // namespace platform::mcp

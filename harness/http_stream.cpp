#include "harness/http_stream.hpp"

#include <curl/curl.h>
#include <fcntl.h>

#include <map>
#include <memory>

#include "harness/http_client.hpp"

namespace harness::http {

namespace {

constexpr long receive_buffer = 256 * 1024;

// A socket curl asked us to watch. Asio's reactor gets a duplicate of the
// descriptor, so closing ours never closes curl's, and a descriptor number
// that curl closes and reuses can never reach a stale registration.
struct Watch {
  Watch(const asio::any_io_executor& executor, int fd) : descriptor(executor, fd) {}
  asio::posix::stream_descriptor descriptor;
  int wanted = 0;
  bool reading = false;
  bool writing = false;
  bool removed = false;
};

// One transfer on its own multi handle. Every callback runs on the awaiting
// task's executor: curl calls ours only from inside `curl_multi_socket_action`,
// which only our completion handlers call.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  Transfer(asio::any_io_executor executor, HeadSink on_head, ChunkSink on_chunk)
      : executor_(executor), timer_(executor), done_(executor), on_head_(std::move(on_head)), on_chunk_(std::move(on_chunk)) {
    done_.expires_at(asio::steady_timer::time_point::max());
  }
  ~Transfer() { close(); }

  tl::expected<void, StreamError> start(const StreamRequest& request) {
    global_init();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    if (!multi_ || !easy_) return tl::unexpected(StreamError{false, curl_easy_strerror(CURLE_FAILED_INIT)});
    for (const auto& header : request.headers) {
      curl_slist* grown = curl_slist_append(headers_, header.c_str());
      if (!grown) return tl::unexpected(StreamError{false, curl_easy_strerror(CURLE_OUT_OF_MEMORY)});
      headers_ = grown;
    }
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    if (request.user_agent) curl_easy_setopt(easy_, CURLOPT_USERAGENT, request.user_agent->c_str());
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.stall_limit.count()));
    // Pieces of up to 256 KiB, not curl's 16 KiB: each piece costs the sink a
    // write and a checksum update and the reactor a wake-up, and at 16 KiB
    // those held a loopback download well below the rate curl -o reaches.
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, receive_buffer);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Transfer::on_write);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, detail_);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &Transfer::on_socket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &Transfer::on_timer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    if (CURLMcode code = curl_multi_add_handle(multi_, easy_); code != CURLM_OK) {
      return tl::unexpected(StreamError{false, curl_multi_strerror(code)});
    }
    added_ = true;
    return {};
  }

  asio::awaitable<tl::expected<StreamHead, StreamError>> finish() {
    while (!finished_) {
      asio::error_code ignored;
      co_await done_.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
    if (sink_error_) co_return tl::unexpected(StreamError{true, *sink_error_});
    if (stopped_) co_return head_;
    if (result_ != CURLE_OK) {
      co_return tl::unexpected(StreamError{false, detail_[0] ? std::string{detail_} : std::string{curl_easy_strerror(result_)},
                                           result_ == CURLE_PARTIAL_FILE});
    }
    // An empty body calls no write callback: the head sink hears of the head
    // here instead, so a sink that acts on the head (opens the file a body
    // goes to) acts for an empty body too. Nothing is left to stop.
    if (!head_seen_) {
      read_head();
      try {
        on_head_(head_);
      } catch (const std::exception& error) {
        co_return tl::unexpected(StreamError{true, error.what()});
      }
    }
    co_return head_;
  }

  void close() {
    if (added_) curl_multi_remove_handle(multi_, easy_);
    added_ = false;
    for (auto& [socket, watch] : watches_) forget(*watch);
    watches_.clear();
    timer_.cancel();
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    if (headers_) curl_slist_free_all(headers_);
    easy_ = nullptr;
    multi_ = nullptr;
    headers_ = nullptr;
  }

 private:
  static void forget(Watch& watch) {
    watch.removed = true;
    asio::error_code ignored;
    watch.descriptor.close(ignored);
  }

  void read_head() {
    head_seen_ = true;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &head_.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
      head_.length = static_cast<std::uint64_t>(length);
    }
    char* target = nullptr;
    if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) head_.redirect = target;
  }

  static size_t on_write(char* data, size_t size, size_t count, void* user) noexcept {
    auto* self = static_cast<Transfer*>(user);
    try {
      if (!self->head_seen_) {
        self->read_head();
        if (!self->on_head_(self->head_)) {
          self->stopped_ = true;
          return 0;
        }
      }
      auto written = self->on_chunk_(std::string_view{data, size * count});
      if (!written) {
        self->sink_error_ = written.error();
        return 0;
      }
      return size * count;
    } catch (const std::exception& error) {
      self->sink_error_ = error.what();
      return 0;
    }
  }

  static int on_socket(CURL*, curl_socket_t socket, int what, void* user, void*) noexcept {
    auto* self = static_cast<Transfer*>(user);
    try {
      auto found = self->watches_.find(socket);
      if (what == CURL_POLL_REMOVE) {
        if (found != self->watches_.end()) {
          forget(*found->second);
          self->watches_.erase(found);
        }
        return 0;
      }
      if (found == self->watches_.end()) {
        int fd = ::fcntl(socket, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) return -1;
        found = self->watches_.emplace(socket, std::make_shared<Watch>(self->executor_, fd)).first;
      }
      found->second->wanted = what;
      self->arm(socket, found->second);
      return 0;
    } catch (...) {
      return -1;
    }
  }

  static int on_timer(CURLM*, long milliseconds, void* user) noexcept {
    auto* self = static_cast<Transfer*>(user);
    self->timer_.cancel();
    if (milliseconds < 0) return 0;
    // A zero delay still runs later, never from inside curl's own call.
    self->timer_.expires_after(std::chrono::milliseconds{milliseconds});
    self->timer_.async_wait([weak = self->weak_from_this()](asio::error_code error) {
      auto transfer = weak.lock();
      if (!error && transfer) transfer->act(CURL_SOCKET_TIMEOUT, 0);
    });
    return 0;
  }

  void arm(curl_socket_t socket, const std::shared_ptr<Watch>& watch) {
    auto wait = [this, socket, watch](asio::posix::descriptor_base::wait_type type, bool Watch::*pending, int mask) {
      (*watch).*pending = true;
      watch->descriptor.async_wait(type, [self = shared_from_this(), socket, watch, pending, mask](asio::error_code error) {
        watch.get()->*pending = false;
        if (error || watch->removed || self->finished_) return;
        self->act(socket, mask);
        if (!watch->removed && !self->finished_) self->arm(socket, watch);
      });
    };
    if ((watch->wanted & CURL_POLL_IN) && !watch->reading) wait(asio::posix::descriptor_base::wait_read, &Watch::reading, CURL_CSELECT_IN);
    if ((watch->wanted & CURL_POLL_OUT) && !watch->writing) wait(asio::posix::descriptor_base::wait_write, &Watch::writing, CURL_CSELECT_OUT);
  }

  void act(curl_socket_t socket, int mask) {
    if (finished_ || !multi_) return;
    int running = 0;
    curl_multi_socket_action(multi_, socket, mask, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      result_ = message->data.result;
      finished_ = true;
      done_.cancel();
    }
  }

  asio::any_io_executor executor_;
  asio::steady_timer timer_;
  asio::steady_timer done_;
  HeadSink on_head_;
  ChunkSink on_chunk_;
  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  curl_slist* headers_ = nullptr;
  bool added_ = false;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  char detail_[CURL_ERROR_SIZE] = {};
  StreamHead head_;
  bool head_seen_ = false;
  bool stopped_ = false;
  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  std::optional<std::string> sink_error_;
};

}  // namespace

asio::awaitable<tl::expected<StreamHead, StreamError>> stream_get(StreamRequest request, HeadSink on_head, ChunkSink on_chunk) {
  auto transfer = std::make_shared<Transfer>(co_await asio::this_coro::executor, std::move(on_head), std::move(on_chunk));
  if (auto started = transfer->start(request); !started) co_return tl::unexpected(started.error());
  auto outcome = co_await transfer->finish();
  transfer->close();
  co_return outcome;
}

}  // namespace harness::http

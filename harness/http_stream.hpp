// A streaming GET on the asynchronous runtime: libcurl's multi interface driven
// by Asio's reactor, so a long download holds no thread while it waits for the
// network. The body reaches the caller piece by piece as it arrives and is
// never gathered in memory, and it is never decompressed (no Accept-Encoding is
// sent), so the declared length is the byte count.
//
// Runs on the awaiting task's executor (a strand): every libcurl call and every
// sink call happens there. Redirects are not followed; the head of a 3xx answer
// carries the resolved target so the caller can check it before going on.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

namespace harness::http {

struct StreamHead {
  long status = 0;
  std::optional<std::uint64_t> length;  // the length the server declared
  std::string redirect;                 // a 3xx answer's target, resolved against the request
};

struct StreamRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> user_agent;
  std::string protocols = "https";   // curl's list of protocols this request may use
  // Nothing received for this long ends the transfer with curl's text.
  std::chrono::seconds stall_limit{60};
};

// Called once the head is read, before any of the body; false stops the
// transfer there without reading the body (a redirect, a refused status).
using HeadSink = std::function<bool(const StreamHead&)>;
// Called for every piece of the body; an error text ends the transfer with it.
using ChunkSink = std::function<tl::expected<void, std::string>(std::string_view)>;

struct StreamError {
  bool from_sink = false;  // the chunk sink's own text, not curl's
  std::string text;
  bool cut_short = false;  // the connection ended before the declared length
};

// The final head once the body is complete (or once the head sink stopped
// the transfer); an error is curl's text or the sink's.
asio::awaitable<tl::expected<StreamHead, StreamError>> stream_get(StreamRequest request, HeadSink on_head, ChunkSink on_chunk);

}  // namespace harness::http

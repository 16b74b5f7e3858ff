// Naming a new chat: a short turn in a hidden, ephemeral, read-only harness
// thread whose only job is to reply with a title, which is cleaned and stored
// as the chat's name. Runs as a task on the runtime; all harness traffic goes
// through `AppServer::request` and the notification bus, and no lock of the
// connection is held while it waits.
#pragma once

#include <array>
#include <asio.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "harness/app_server.hpp"

namespace harness::title {

// The time limits of one title; tests shorten them.
struct Limits {
  std::chrono::milliseconds ask{45'000};
  std::chrono::milliseconds close{5'000};
  // The pauses between the naming rounds.
  std::array<std::chrono::milliseconds, 5> naming{std::chrono::seconds(1), std::chrono::seconds(2),
                                                  std::chrono::seconds(4), std::chrono::seconds(8),
                                                  std::chrono::seconds(15)};
};

extern const std::string_view instructions;

// The "thread/start" parameters of the title thread: every tool server named in
// the harness's configuration (`config`, the "config" member of "config/read")
// is switched off for it, with most optional features.
Json thread_params(const Json& config, const std::optional<std::string>& cwd, const std::optional<std::string>& model);

// The title in a reply, or nothing when the reply gives none.
std::optional<std::string> clean_title(std::string_view reply);

// The whole command: ask, close the title thread, clean, save the name of `thread_id`.
asio::awaitable<tl::expected<void, std::string>> generate(std::shared_ptr<AppServer> server, std::string thread_id,
                                                          std::string text, std::optional<std::string> model,
                                                          std::optional<std::string> effort, Limits limits = {});

}  // namespace harness::title

#include "workspace/terminal/terminals.hpp"

namespace workspace::terminal {

namespace {

constexpr auto clear_line_pause = std::chrono::milliseconds{150};
constexpr auto quiet_for = std::chrono::milliseconds{900};
constexpr auto poll_every = std::chrono::milliseconds{100};

asio::awaitable<void> pause(Clock::duration length) {
  asio::steady_timer timer{co_await asio::this_coro::executor, length};
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

asio::awaitable<tl::expected<void, std::string>> Terminals::submit(std::uint32_t id, std::string command) {
  if (auto cleared = write(id, "\x15"); !cleared) co_return cleared;
  co_await pause(clear_line_pause);
  command += '\r';
  co_return write(id, command);
}

asio::awaitable<tl::expected<void, std::string>> Terminals::settle(std::uint32_t id, std::chrono::milliseconds limit) {
  const auto start = Clock::now();
  co_await pause(quiet_for);
  while (Clock::now() - start < limit) {
    auto last = with(id, last_output_of);
    if (!last) co_return tl::unexpected(last.error());
    if (Clock::now() - *last >= quiet_for) break;
    co_await pause(poll_every);
  }
  co_return tl::expected<void, std::string>{};
}

}  // namespace workspace::terminal

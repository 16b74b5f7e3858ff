// Task synchronisation for coroutines on the runtime: an asynchronous mutex that
// grants waiters in arrival order, a bounded broadcast channel whose sender never
// waits, and a one-shot slot. Every waiting operation honours Asio's
// per-operation cancellation (so the loser of `a || timer` really stops waiting),
// and all of them may be used from any thread.
#pragma once

#include <asio.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <tl/expected.hpp>

namespace platform::runtime {

class AsyncMutex {
 public:
  class Guard;  // movable RAII ownership; unlocks on destruction
  explicit AsyncMutex(asio::any_io_executor executor);
  asio::awaitable<Guard> lock();          // FIFO among waiters
  std::optional<Guard> try_lock();        // never waits
};

// Receivers that fell more than `capacity` behind get `Lagged{missed}` once and
// then continue with the oldest value still kept.
struct Lagged { std::uint64_t missed; };
struct Closed {};

template <class T>
class Broadcast {
 public:
  class Receiver {
   public:
    // A value, Lagged, or Closed once the channel is gone and drained.
    asio::awaitable<tl::expected<T, std::variant<Lagged, Closed>>> recv();
  };
  Broadcast(asio::any_io_executor executor, std::size_t capacity);
  void send(T value);         // never waits; dropped when nobody subscribes
  Receiver subscribe();       // sees only what is sent after this call
};

template <class T>
class Oneshot {
 public:
  class Sender;    // send(T) once; dropping it without a value closes the slot
  class Receiver;  // awaitable<std::optional<T>>: nullopt when the sender closed
  static std::pair<Sender, Receiver> make(asio::any_io_executor executor);
};

}  // namespace platform::runtime

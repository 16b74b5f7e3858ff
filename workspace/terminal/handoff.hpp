// The bytes a terminal's reader has read and its emulator thread has not yet
// taken: one buffer, one lock. The reader only reads, so the pseudo-terminal
// is emptied as fast as the kernel fills it while the emulator, the history
// and the events keep pace on their own thread; a burst then reaches the
// emulator as one large piece instead of many small ones.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace workspace::terminal {

class Handoff {
 public:
  // What may wait untaken before the reader waits for the emulator: the
  // kernel keeps buffering meanwhile, so nothing is lost, only slowed.
  static constexpr std::size_t limit = 1024 * 1024;

  // Appends `bytes` (reader thread), first waiting while `limit` bytes or
  // more wait untaken. Answers false once the handoff is closed.
  bool put(std::string_view bytes);
  // Moves up to `most` of the oldest waiting bytes into `out` (emulator
  // thread), waiting while there are none; answers false once the handoff is
  // closed and every byte has been taken.
  bool take(std::string& out, std::size_t most);
  // No more bytes come: wakes both sides; what waits can still be taken.
  void close();

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string waiting_;
  std::size_t taken_ = 0;  // bytes at the front of `waiting_` already taken
  bool closed_ = false;
  bool taker_waits_ = false;
  bool putter_waits_ = false;
};

}  // namespace workspace::terminal

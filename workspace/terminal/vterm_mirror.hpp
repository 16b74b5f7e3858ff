// What libvterm 0.1.4 (UTF-8 mode, its state layer on top) makes of the bytes
// it is given, worked out beside it without running it: the parser's state,
// where each text callback starts and stops, which decoder reads it and what
// that decoder is left holding, the character sets, single shifts and origin
// mode. The screen uses it to hand runs of printable ASCII to its grid itself
// instead of through libvterm one glyph at a time, only where doing so leaves
// libvterm and the grid exactly as feeding the bytes whole would.
//
// It also finds the bytes libvterm must not see: a control sequence with
// more than 16 parameters makes libvterm 0.1.4 write past its parameter
// array (over its own callback pointer), so the separators and digits past
// the sixteenth parameter are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace workspace::terminal {

class VtermMirror {
 public:
  // A run of printable ASCII (0x20..0x7E) inside one text callback of
  // libvterm's that may be split anywhere: libvterm takes the part after a
  // split, as a text callback of its own, exactly as it takes it inside the
  // whole one, and is left in the same state. That part is read by G[GL] (it
  // starts with ASCII; no single shift is pending inside a callback), so a
  // run qualifies when
  //  - the callback's decoder is G[GL] and maps ASCII to itself (UTF-8 or
  //    US-ASCII, not the DEC or UK sets), or
  //  - the callback started with a byte >= 0x80 (read by libvterm's separate
  //    UTF-8 decoder) and G[GL] is a UTF-8 decoder with nothing pending while
  //    the callback ends with nothing pending either (the two decoders swap
  //    roles, and end alike), or G[GL] is US-ASCII and no byte >= 0x80
  //    follows the run in the callback;
  // and origin mode is off (the screen moves libvterm's cursor with a
  // cursor-forward, which origin mode clamps to the margins), and no
  // callback of the write up to this one saw an ASCII byte cut a pending
  // UTF-8 sequence (two code points for one byte: from then on libvterm's
  // code point limit, which depends on where writes end, can end callbacks
  // early).
  struct Run {
    std::size_t begin;
    std::size_t end;
  };
  struct Plan {
    std::vector<Run> runs;
    std::vector<std::size_t> drops;  // positions of bytes libvterm must not be given, ascending
    // Positions of the final bytes of repeat sequences (CSI Ps b), ascending:
    // libvterm 0.1.4 repeats the last glyph by stepping its width, forever
    // when that width is zero, so the screen decides at each one.
    std::vector<std::size_t> repeats;
  };

  // Works `bytes` out as one vterm_input_write (less the dropped bytes, each
  // of which ends a write) and moves the mirror past it. `plan` is cleared.
  void scan(std::string_view bytes, Plan& plan);

  // What a fresh VTerm is in after vterm_state_reset.
  VtermMirror() = default;

 private:
  enum class Parser : std::uint8_t { normal, esc, csi_leader, csi_args, csi_intermed, string, esc_in_string };
  enum class Kind : std::uint8_t { utf8, ascii, table };
  struct Decoder {
    Kind kind = Kind::utf8;
    std::uint8_t remaining = 0;  // UTF-8 continuation bytes still expected
  };
  struct State {
    Parser parser = Parser::normal;
    std::uint8_t intermed_len = 0;  // saturates at 15, as libvterm's store does
    char intermed0 = 0;
    std::uint8_t leader_len = 0;    // saturates at 15
    char leader0 = 0;
    int argi = 0;
    std::uint64_t arg0 = 0;         // the first parameter, libvterm's long bits
    bool args_full = false;         // the sixteenth parameter is being read
    Decoder g[4];                   // G0..G3
    Decoder utf8;                   // the decoder of text that starts with a byte >= 0x80
    std::uint8_t gl = 0;
    std::uint8_t gsingle = 0;
    bool origin = false;
  };

  // One text callback in progress.
  struct Call {
    bool open = false;
    Decoder* decoder = nullptr;
    bool gr = false;           // a 94-set decoding a byte >= 0x80 (single shift only)
    bool single = false;       // a single-shift call: one code point at most
    std::size_t cplen = 0;     // libvterm's code point limit for the call
    std::size_t points = 0;
    std::size_t consumed = 0;
    bool excess = false;       // an ASCII byte cut a pending UTF-8 sequence: two points for one byte
    // For the runs recorded in this call.
    std::size_t first_run = 0;
    bool same_decoder = false;  // the decoder is the one a split-off part would get
    Decoder other_at_start;     // the decoder a split-off part would get, as it was then
    bool origin = false;
    std::size_t last_high = 0;  // one past the last byte >= 0x80 taken so far, 0 if none
  };

  void scan_once(std::string_view bytes, Plan& plan, const std::vector<std::size_t>& writes_end);
  void start_call(unsigned char c, std::size_t pos, std::size_t write_end);
  bool take(unsigned char c, std::size_t pos);
  void end_call(Plan& plan);
  void control(unsigned char c);
  void escape(unsigned char final_byte);
  void csi(unsigned char final_byte);

  State s_;
  Call call_;
  bool excess_seen_ = false;
};

}  // namespace workspace::terminal

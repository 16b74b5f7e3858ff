#include "workspace/terminal/vterm_mirror.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace workspace::terminal {
namespace {

// libvterm's CSI_ARG_MISSING and CSI_ARG_FLAG_MORE, and how many parameters
// its parser has room for.
constexpr std::uint64_t arg_missing = (1ull << 31) - 1;
constexpr std::uint64_t arg_more = 1ull << 31;
constexpr int args_max = 16;

bool printable_ascii(unsigned char c) { return c >= 0x20 && c < 0x7f; }

// The end of the printable ASCII at `i`, sixteen bytes at a time.
std::size_t printable_end(const unsigned char* b, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i below_space = _mm_set1_epi8(0x1f);
  const __m128i del = _mm_set1_epi8(0x7f);
  for (; i + 16 <= n; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // Signed, bytes from 0x80 up are below the space too.
    const __m128i printable = _mm_andnot_si128(_mm_cmpeq_epi8(v, del), _mm_cmpgt_epi8(v, below_space));
    const int other = ~_mm_movemask_epi8(printable) & 0xffff;
    if (other) return i + static_cast<std::size_t>(__builtin_ctz(other));
  }
#endif
  while (i < n && printable_ascii(b[i])) ++i;
  return i;
}

}  // namespace

void VtermMirror::scan(std::string_view bytes, Plan& plan) {
  const State before = s_;
  static const std::vector<std::size_t> none;
  scan_once(bytes, plan, none);
  if (plan.drops.empty()) return;
  // Each dropped byte ends a write, which bounds how many code points a text
  // callback may take: go again knowing where the writes end. The parser
  // drops the same bytes the second time: its state never depends on text.
  const std::vector<std::size_t> drops = plan.drops;
  s_ = before;
  scan_once(bytes, plan, drops);
}

void VtermMirror::scan_once(std::string_view bytes, Plan& plan, const std::vector<std::size_t>& writes_end) {
  plan.runs.clear();
  plan.drops.clear();
  plan.repeats.clear();
  call_ = Call{};
  excess_seen_ = false;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t next_end = 0;
  const auto write_end = [&](std::size_t pos) {
    while (next_end < writes_end.size() && writes_end[next_end] < pos) ++next_end;
    return next_end < writes_end.size() ? writes_end[next_end] : n;
  };

  std::size_t pos = 0;
  while (pos < n) {
    const unsigned char c = b[pos];
    if (!call_.open && s_.parser == Parser::normal && c >= 0x20 && c != 0x7f) {
      start_call(c, pos, write_end(pos));
      call_.first_run = plan.runs.size();
    }
    if (call_.open) {
      Decoder& d = *call_.decoder;
      if (printable_ascii(c) && !call_.single && !call_.gr && !call_.excess &&
          (d.kind != Kind::utf8 || d.remaining == 0)) {
        // A run of printable ASCII, one code point a byte. Without an excess
        // in the call there are no more points than bytes taken, which stay
        // below the limit (the bytes left in the write), so it takes them all.
        const std::size_t end = printable_end(b, pos + 1, n);
        call_.points += end - pos;
        call_.consumed += end - pos;
        if (!excess_seen_) plan.runs.push_back({pos, end});
        pos = end;
        continue;
      }
      if (take(c, pos)) {
        ++pos;
        continue;
      }
      const bool refused_first = call_.consumed == 0;
      end_call(plan);
      // libvterm skips a byte its text callback would not take at all;
      // anything else goes back to the parser.
      if (refused_first) ++pos;
      continue;
    }

    // The parser, as libvterm's vterm_input_write runs it.
    ++pos;
    if (c == 0x00 || c == 0x7f) continue;
    if (c == 0x18 || c == 0x1a) {
      s_.parser = Parser::normal;
      continue;
    }
    if (c == 0x1b) {
      s_.intermed_len = 0;
      s_.parser = s_.parser == Parser::string ? Parser::esc_in_string : Parser::esc;
      continue;
    }
    if (!(c == 0x07 && s_.parser == Parser::string) && c < 0x20) {
      control(c);
      continue;
    }
    const auto store_intermed = [&] {
      if (s_.intermed_len < 15) {
        if (s_.intermed_len == 0) s_.intermed0 = static_cast<char>(c);
        ++s_.intermed_len;
      }
    };
    switch (s_.parser) {
      case Parser::esc_in_string:
        if (c == 0x5c) {
          s_.parser = Parser::normal;
          break;
        }
        s_.parser = Parser::esc;
        [[fallthrough]];
      case Parser::esc:
        if (c == 0x50 || c == 0x5d) {
          s_.parser = Parser::string;
        } else if (c == 0x5b) {
          s_.leader_len = 0;
          s_.parser = Parser::csi_leader;
        } else if (c >= 0x20 && c <= 0x2f) {
          store_intermed();
        } else if (s_.intermed_len == 0 && c >= 0x40 && c < 0x60) {
          control(static_cast<unsigned char>(c + 0x40));
          s_.parser = Parser::normal;
        } else if (c >= 0x30 && c < 0x7f) {
          escape(c);
          s_.parser = Parser::normal;
        }
        break;
      case Parser::csi_leader:
        if (c >= 0x3c && c <= 0x3f) {
          if (s_.leader_len < 15) {
            if (s_.leader_len == 0) s_.leader0 = static_cast<char>(c);
            ++s_.leader_len;
          }
          break;
        }
        s_.argi = 0;
        s_.arg0 = arg_missing;
        s_.args_full = false;
        s_.parser = Parser::csi_args;
        [[fallthrough]];
      case Parser::csi_args:
        if (c >= '0' && c <= '9') {
          if (s_.args_full) {
            plan.drops.push_back(pos - 1);
          } else if (s_.argi == 0) {
            if (s_.arg0 == arg_missing) s_.arg0 = 0;
            s_.arg0 = s_.arg0 * 10 + (c - '0');
          }
          break;
        }
        if (c == ':' || c == ';') {
          if (s_.args_full || s_.argi == args_max - 1) {
            s_.args_full = true;
            plan.drops.push_back(pos - 1);
            break;
          }
          if (c == ':' && s_.argi == 0) s_.arg0 |= arg_more;
          ++s_.argi;
          break;
        }
        ++s_.argi;
        s_.intermed_len = 0;
        s_.parser = Parser::csi_intermed;
        [[fallthrough]];
      case Parser::csi_intermed:
        if (c >= 0x20 && c <= 0x2f) {
          store_intermed();
          break;
        }
        if (c >= 0x40 && c <= 0x7e) {
          if (c == 'b' && s_.leader_len == 0 && s_.intermed_len == 0) plan.repeats.push_back(pos - 1);
          csi(c);
        }
        s_.parser = Parser::normal;
        break;
      case Parser::string:
        if (c == 0x07) s_.parser = Parser::normal;
        break;
      case Parser::normal:
        break;  // text starts a call above
    }
  }
  if (call_.open) end_call(plan);
}

void VtermMirror::start_call(unsigned char c, std::size_t pos, std::size_t write_end) {
  call_ = Call{};
  call_.open = true;
  call_.single = s_.gsingle != 0;
  call_.decoder = call_.single ? &s_.g[s_.gsingle] : c < 0x80 ? &s_.g[s_.gl] : &s_.utf8;
  call_.gr = call_.decoder->kind != Kind::utf8 && (c & 0x80);
  call_.cplen = call_.single ? 1 : write_end - pos;
  call_.same_decoder = !call_.single && call_.decoder == &s_.g[s_.gl];
  call_.other_at_start = s_.g[s_.gl];
  call_.origin = s_.origin;
}

// One step of libvterm's decoder loop: false where it stops before `c`.
bool VtermMirror::take(unsigned char c, std::size_t pos) {
  if (call_.points >= call_.cplen) return false;
  Decoder& d = *call_.decoder;
  if (d.kind == Kind::utf8) {
    if (c < 0x20 || c == 0x7f) return false;
    if (c < 0x7f) {
      if (d.remaining) {
        call_.points += 2;  // U+FFFD for the cut sequence, then the character
        call_.excess = true;
      } else {
        call_.points += 1;
      }
      d.remaining = 0;
    } else if (c < 0xc0) {
      if (d.remaining == 0) {
        call_.points += 1;
      } else if (--d.remaining == 0) {
        call_.points += 1;
      }
    } else if (c < 0xfe) {
      if (d.remaining) call_.points += 1;
      d.remaining = c < 0xe0 ? 1 : c < 0xf0 ? 2 : c < 0xf8 ? 3 : c < 0xfc ? 4 : 5;
    } else {
      call_.points += 1;  // 0xFE and 0xFF: U+FFFD, the pending sequence left as it was
    }
  } else {
    const unsigned char code = call_.gr ? c ^ 0x80 : c;
    if (code < 0x20 || code == 0x7f || code >= 0x80) return false;
    call_.points += 1;
  }
  ++call_.consumed;
  if (c >= 0x80) call_.last_high = pos + 1;
  return true;
}

// The end of a text callback: decides which of its runs may be split.
void VtermMirror::end_call(Plan& plan) {
  if (call_.points > 0 && s_.gsingle) s_.gsingle = 0;
  auto& runs = plan.runs;
  if (call_.excess) excess_seen_ = true;
  if (call_.first_run < runs.size()) {
    // A part split off starts its own callback, read by G[GL] (it starts
    // with ASCII, and no single shift is pending inside a callback).
    bool keep_all = false;
    bool keep_before_high = false;
    if (call_.excess || excess_seen_ || call_.origin) {
      // Past an excess, code point limits (and with them where callbacks
      // end) depend on where writes end; in origin mode the cursor cannot be
      // moved past the margins. Neither is split.
    } else if (call_.same_decoder) {
      keep_all = call_.decoder->kind != Kind::table;
    } else if (call_.decoder == &s_.utf8) {
      const Decoder& other = call_.other_at_start;
      if (other.kind == Kind::utf8) {
        // The split-off part ends the callback in G[GL] instead: the same
        // decoder state at its start, and both must end with nothing pending.
        keep_all = other.remaining == 0 && s_.utf8.remaining == 0;
      } else if (other.kind == Kind::ascii) {
        // US-ASCII stops at the next byte >= 0x80, which then starts a
        // callback of its own: only runs with no such byte after them.
        keep_before_high = true;
      }
    }
    if (keep_before_high) {
      std::size_t kept = call_.first_run;
      for (std::size_t i = call_.first_run; i < runs.size(); ++i) {
        if (runs[i].begin >= call_.last_high) runs[kept++] = runs[i];
      }
      runs.resize(kept);
    } else if (!keep_all) {
      runs.resize(call_.first_run);
    }
  }
  call_.open = false;
}

void VtermMirror::control(unsigned char c) {
  switch (c) {
    case 0x0e: s_.gl = 1; break;        // LS1
    case 0x0f: s_.gl = 0; break;        // LS0
    case 0x8e: s_.gsingle = 2; break;   // SS2
    case 0x8f: s_.gsingle = 3; break;   // SS3
    default: break;
  }
}

void VtermMirror::escape(unsigned char final_byte) {
  const char first = s_.intermed_len ? s_.intermed0 : static_cast<char>(final_byte);
  const int len = s_.intermed_len + 1;
  switch (first) {
    case '(':
    case ')':
    case '*':
    case '+': {
      if (len != 2) return;
      Decoder& set = s_.g[first - '('];
      if (final_byte == '0' || final_byte == 'A') set = {Kind::table, 0};
      else if (final_byte == 'B') set = {Kind::ascii, 0};
      return;  // libvterm knows no other set and leaves this one as it was
    }
    case 'n': s_.gl = 2; return;  // LS2
    case 'o': s_.gl = 3; return;  // LS3
    case 'c':                     // RIS
      for (Decoder& set : s_.g) set = {Kind::utf8, 0};
      s_.gl = 0;
      s_.gsingle = 0;
      s_.origin = false;
      return;
    default: return;
  }
}

void VtermMirror::csi(unsigned char final_byte) {
  // libvterm takes one leader byte, '?' or '>', and one intermediate byte of four.
  if (s_.leader_len > 1 || (s_.leader_len == 1 && s_.leader0 != '?' && s_.leader0 != '>')) return;
  if (s_.intermed_len > 1) return;
  if (s_.intermed_len == 1 && s_.intermed0 != ' ' && s_.intermed0 != '"' && s_.intermed0 != '$' &&
      s_.intermed0 != '\'')
    return;
  if (s_.leader_len == 1 && s_.leader0 == '?' && s_.intermed_len == 0 && (final_byte == 'h' || final_byte == 'l')) {
    const std::uint64_t arg = s_.arg0 & 0x7fffffff;
    if (arg == 6) s_.origin = final_byte == 'h';  // DECOM (the first parameter only)
  }
}

}  // namespace workspace::terminal

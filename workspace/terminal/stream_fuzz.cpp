// The terminal's output stream into the reader thread's steps: cursor-query
// stripping, then the UTF-8 carry. The input arrives in the splits the fuzzer
// picks; the text that comes out must equal the text of the unsplit run. A
// query cut by a read boundary stays in the output by design (the page's
// terminal answers it then), so no split falls inside one. The event payload
// must make any bytes valid as lossy_utf8 does.
#include <algorithm>
#include <vector>

#include "platform/fuzz/fuzz.hpp"
#include "platform/json/json.hpp"
#include "workspace/terminal/stream.hpp"

namespace terminal = workspace::terminal;

namespace {

std::string run(std::string_view bytes, const std::vector<std::size_t>& cuts, std::size_t& queries) {
  terminal::Utf8Carry carry;
  std::string text, filtered;
  queries = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cuts.size(); ++i) {
    const std::size_t to = i < cuts.size() ? cuts[i] : bytes.size();
    queries += terminal::strip_cursor_queries(bytes.substr(from, to - from), filtered);
    text += carry.push(filtered);
    from = to;
  }
  // What the carry still holds (a sequence cut by the end) counts too.
  return text + "|" + std::to_string(carry.held());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::fuzz::Input input(data, size);
  const std::size_t pieces = input.byte() % 16;
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < pieces; ++i) offsets.push_back(input.number(2));
  const std::string_view bytes = input.rest();

  std::vector<std::size_t> cuts;
  for (auto offset : offsets) {
    std::size_t cut = bytes.empty() ? 0 : offset % (bytes.size() + 1);
    // Move a cut out of any cursor query it would split.
    const auto query = terminal::cursor_query;
    for (std::size_t start = cut >= query.size() ? cut - query.size() + 1 : 0; start < cut; ++start) {
      if (bytes.substr(start, query.size()) == query) {
        cut = start;
        break;
      }
    }
    cuts.push_back(cut);
  }
  std::sort(cuts.begin(), cuts.end());

  std::size_t whole_queries = 0, split_queries = 0;
  const auto whole = run(bytes, {}, whole_queries);
  const auto split = run(bytes, cuts, split_queries);
  FUZZ_CHECK(split == whole);
  FUZZ_CHECK(split_queries == whole_queries);
  FUZZ_CHECK(platform::text::is_valid_utf8(whole.substr(0, whole.rfind('|'))));
  // The payload makes its text valid as lossy_utf8 does (the reader hands it
  // the carry's bytes as they came).
  const std::string repaired = platform::text::lossy_utf8(bytes);
  FUZZ_CHECK(terminal::output_payload(bytes, 1, 2) == terminal::output_payload(repaired, 1, 2));
  return 0;
}

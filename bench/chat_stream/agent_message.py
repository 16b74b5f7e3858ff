"""The long agent message the benchmark streams: Markdown of the shape an
agent writes while working on a code base (headings, paragraphs with file
paths and inline code, bulleted and numbered lists, fenced code blocks),
always the same text, and its cut into deltas of about eight characters."""

import random

# Files the message names; the benchmark creates them in the chat's folder,
# so the page turns their mentions into links.
FILES = [
    "src/app/main.cpp",
    "src/app/settings.cpp",
    "harness/app_server.cpp",
    "harness/pending_requests.hpp",
    "frontend/src/store/reduce_thread.ts",
    "frontend/src/chat/chat_view.tsx",
    "workspace/terminal/pty.cpp",
    "automations/scheduler.cpp",
    "docs/setup.md",
    "scripts/install-deps",
]

# The last words of the message: on screen, the whole stream is.
ENDING = "That is the whole report, streamed in small pieces."

TOPICS = ["Reading the start-up path", "Tracing the request table", "The reducer and its copies",
          "Where the scroll position goes", "Settings on disk", "The scheduler's timer",
          "Terminal resize races", "Cleaning up the install script", "Error texts the user sees",
          "What the tests cover"]
WORDS = ("the handler reads each line before the queue drains and then hands the record to the store "
         "which keeps every earlier value so a reader never sees half an update while the timer "
         "fires again later than expected because the loop was busy with a slower task").split()
CALLS = ["handle_line()", "reduceThread", "drain()", "useFollowScroll", "spawn_shell", "next_occurrence",
         "write_settings", "set_status", "AppServer::request", "markdownPieces"]
CODE = {
    "cpp": ["auto line = co_await reader.next();", "if (!line) co_return tl::unexpected(line.error());",
            "pending_.erase(id);", "for (const auto& [key, value] : table) {", "  out.push_back(key);", "}",
            "std::lock_guard lock{mutex_};", "return fmt::format(\"{} of {}\", done, total);"],
    "ts": ["const next = reduceThread(state, method, params);", "if (next === state) return;",
           "set({ states: { ...s.states, [id]: next } });", "for (const item of turn.items) {",
           "  if (item.type === 'agentMessage') count++;", "}", "return pieces.slice(0, -1);"],
    "bash": ["set -euo pipefail", "cmake -S . -B build -G Ninja", "ninja -C build harness", "ctest --test-dir build -R pty",
             "grep -rn TODO src/ | wc -l"],
}


def _sentence(rng):
    words = [rng.choice(WORDS) for _ in range(rng.randint(8, 18))]
    at = rng.randint(1, len(words))  # a path never opens the sentence
    kind = rng.randrange(4)
    if kind == 0:
        words.insert(at, rng.choice(FILES))
    elif kind == 1:
        words.insert(at, f"`{rng.choice(CALLS)}`")
    elif kind == 2:
        words.insert(at, f"{rng.choice(FILES)}:{rng.randint(1, 400)}")
    else:
        words.insert(at, f"**{rng.choice(WORDS)}**")
    text = " ".join(words)
    return text[0].upper() + text[1:] + rng.choice([".", ".", ".", " — mostly."])


def _paragraph(rng):
    return " ".join(_sentence(rng) for _ in range(rng.randint(2, 4)))


def _section(rng, n):
    parts = [f"## {n}. {rng.choice(TOPICS)}", _paragraph(rng)]
    parts.append("\n".join(f"- {_sentence(rng)}" for _ in range(rng.randint(2, 4))))
    language = rng.choice(sorted(CODE))
    lines = [rng.choice(CODE[language]) for _ in range(rng.randint(3, 8))]
    parts.append(f"```{language}\n" + "\n".join(lines) + "\n```")
    parts.append(_paragraph(rng))
    if rng.random() < 0.5:
        parts.append("\n".join(f"{i}. {_sentence(rng)}" for i in range(1, rng.randint(3, 5))))
    return "\n\n".join(parts)


def message(length):
    """A Markdown text a little shorter than `length` characters, ending with
    ENDING in a paragraph of its own."""
    rng = random.Random(20000)
    sections = ["I went through the code base step by step; here is what I found."]
    total = len(sections[0]) + len(ENDING) + 2
    n = 1
    while True:
        section = _section(rng, n)
        if total + len(section) + 2 > length:
            break
        sections.append(section)
        total += len(section) + 2
        n += 1
    sections.append(ENDING)
    return "\n\n".join(sections)


def deltas(text, count):
    """`text` cut into `count` consecutive pieces of nearly equal length."""
    bounds = [i * len(text) // count for i in range(count + 1)]
    return [text[bounds[i]:bounds[i + 1]] for i in range(count)]

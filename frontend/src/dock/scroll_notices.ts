// The widget's buffer announces every line that scrolls, and each notice runs
// the widget's own listeners (its public scroll event, the selection, the
// viewport, the rows to redraw) through its event machinery. A flood of
// 100-byte lines in a narrow pane scrolls twice a line, and those notices took
// about a quarter of the widget's parsing. What they lead to is read once the
// parse is done (the rows to redraw) or in the next frame (selection,
// viewport), so the notices given while one piece of output is parsed are
// given as one, when that piece is done and before the widget asks for its
// rows to be redrawn. The one notice marks the scroll region the buffer ends
// with; a full-screen program may have scrolled other regions before it, so
// every region scrolled meanwhile is marked to be redrawn too.
//
// This reaches into the widget's internals (the buffer's scroll emitter, the
// parser the widget drives and its marking of rows to redraw), which it
// offers no option for. It is feature-detected: a widget without them is left
// alone and behaves as before. Scrolls outside a parse (the reader scrolling)
// go at once.

import type { Terminal } from '@xterm/xterm';

interface Emitter {
  fire?: (value: unknown) => void;
}

interface Parser {
  parse?: (...args: unknown[]) => unknown;
}

interface Core {
  _bufferService?: { _onScroll?: Emitter; buffer?: { scrollTop: number; scrollBottom: number } };
  _inputHandler?: { _parser?: Parser; markRangeDirty?: (top: number, bottom: number) => void };
}

// Applied once the terminal exists; answers the clean-up, which restores both
// originals.
export function coalesceScrollsPerParse(term: Terminal): () => void {
  const core = (term as unknown as { _core?: Core })._core;
  const buffers = core?._bufferService;
  const emitter = buffers?._onScroll;
  const input = core?._inputHandler;
  const parser = input?._parser;
  const fire = emitter?.fire;
  const parse = parser?.parse;
  if (
    !buffers ||
    !emitter ||
    !input ||
    !parser ||
    typeof fire !== 'function' ||
    typeof parse !== 'function' ||
    typeof input.markRangeDirty !== 'function' ||
    Object.prototype.hasOwnProperty.call(emitter, 'fire') ||
    Object.prototype.hasOwnProperty.call(parser, 'parse')
  ) {
    return () => undefined;
  }
  // Parses in progress (a parser handler could start another), whether a
  // notice was held back meanwhile, the last one and the rows its scrolls
  // spanned. Plain variables: a flood holds back thousands a parse.
  let depth = 0;
  let held = false;
  let last: unknown;
  let top = 0;
  let bottom = 0;
  const hold = function (this: Emitter, value: unknown) {
    if (depth === 0) {
      fire.call(this, value);
      return;
    }
    const buffer = buffers.buffer;
    const from = buffer?.scrollTop ?? 0;
    const to = buffer?.scrollBottom ?? 0;
    top = held ? Math.min(top, from) : from;
    bottom = held ? Math.max(bottom, to) : to;
    held = true;
    last = value;
  };
  const parseThenNotify = function (this: Parser, ...args: unknown[]) {
    depth++;
    try {
      return parse.apply(this, args);
    } finally {
      depth--;
      if (depth === 0 && held) {
        held = false;
        fire.call(emitter, last);
        input.markRangeDirty?.(top, bottom);
      }
    }
  };
  emitter.fire = hold;
  parser.parse = parseThenNotify;
  return () => {
    if (emitter.fire === hold) delete emitter.fire;
    if (parser.parse === parseThenNotify) delete parser.parse;
  };
}

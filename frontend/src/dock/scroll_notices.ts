// The widget's buffer announces every line that scrolls, and each notice runs
// the widget's own listeners (its public scroll event, the selection, the
// viewport, the rows to redraw) through its event machinery. A flood of
// 100-byte lines in a narrow pane scrolls twice a line, and those notices took
// about a quarter of the widget's parsing. What they lead to is read once the
// parse is done (the rows to redraw) or in the next frame (selection,
// viewport), so the notices given while one piece of output is parsed are
// given as one, when that piece is done and before the widget asks for its
// rows to be redrawn.
//
// This reaches into the widget's internals (the buffer's scroll emitter and
// the parser the widget drives), which it offers no option for. It is
// feature-detected: a widget without them is left alone and behaves as
// before. Scrolls outside a parse (the reader scrolling) go at once.

import type { Terminal } from '@xterm/xterm';

interface Emitter {
  fire?: (value: unknown) => void;
}

interface Parser {
  parse?: (...args: unknown[]) => unknown;
}

interface Core {
  _bufferService?: { _onScroll?: Emitter };
  _inputHandler?: { _parser?: Parser };
}

// Applied once the terminal exists; answers the clean-up, which restores both
// originals.
export function coalesceScrollsPerParse(term: Terminal): () => void {
  const core = (term as unknown as { _core?: Core })._core;
  const emitter = core?._bufferService?._onScroll;
  const parser = core?._inputHandler?._parser;
  const fire = emitter?.fire;
  const parse = parser?.parse;
  if (
    !emitter ||
    !parser ||
    typeof fire !== 'function' ||
    typeof parse !== 'function' ||
    Object.prototype.hasOwnProperty.call(emitter, 'fire') ||
    Object.prototype.hasOwnProperty.call(parser, 'parse')
  ) {
    return () => undefined;
  }
  // Parses in progress (a parser handler could start another) and the last
  // notice held back meanwhile.
  let depth = 0;
  let held: { value: unknown } | null = null;
  const hold = function (this: Emitter, value: unknown) {
    if (depth > 0) {
      held = { value };
      return;
    }
    fire.call(this, value);
  };
  const parseThenNotify = function (this: Parser, ...args: unknown[]) {
    depth++;
    try {
      return parse.apply(this, args);
    } finally {
      depth--;
      if (depth === 0 && held) {
        const { value } = held;
        held = null;
        fire.call(emitter, value);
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

// @vitest-environment jsdom
// Against the real widget: the same writes into a terminal with and one
// without the printing by rows must leave the same cells, cursor and
// requests to redraw.
import { fc, test } from '@fast-check/vitest';
import { Terminal } from '@xterm/xterm';
import { describe, expect, it, vi } from 'vitest';
import { printAsciiRunsByRow } from './ascii_print';
import { parse, useFakeWidgetTime } from './test_widget';

vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

interface Line {
  length: number;
  isWrapped: boolean;
  _data: Uint32Array;
  _combined: Record<number, string>;
  _extendedAttrs: Record<number, unknown>;
}
interface Core {
  buffer: { x: number; y: number; ybase: number; ydisp: number; lines: { length: number; get(i: number): Line } };
  buffers: { normal: Core['buffer']; alt: Core['buffer'] };
  _oscLinkService: { _dataByLinkId: Map<number, { lines: { line: number }[] }> };
  _inputHandler: {
    _parser: { precedingJoinState: number };
    onRequestRefreshRows: (cb: (e?: { start: number; end: number }) => void) => void;
    onA11yChar: (cb: (char: string) => void) => void;
  };
}
const coreOf = (term: Terminal) => (term as unknown as { _core: Core })._core;

const cols = 10;

function openTerminal(byRow: boolean, screenReaderMode: boolean) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const term = new Terminal({ rows: 4, cols, scrollback: 6, screenReaderMode });
  term.open(host);
  vi.advanceTimersByTime(1000);
  if (byRow) printAsciiRunsByRow(term);
  const redraws: string[] = [];
  coreOf(term)._inputHandler.onRequestRefreshRows((e) => redraws.push(e ? `${e.start}-${e.end}` : 'all'));
  const spoken: string[] = [];
  coreOf(term)._inputHandler.onA11yChar((char) => spoken.push(char));
  return { term, redraws, spoken };
}

// Everything about both buffers that printing can change.
function state(term: Terminal) {
  const core = coreOf(term);
  const buffer = (b: Core['buffer']) => ({
    cursor: [b.x, b.y, b.ybase, b.ydisp],
    lines: Array.from({ length: b.lines.length }, (_, i) => {
      const line = b.lines.get(i);
      return {
        wrapped: line.isWrapped,
        cells: Array.from(line._data.subarray(0, line.length * 3)),
        combined: { ...line._combined },
        extended: Object.keys(line._extendedAttrs),
      };
    }),
  });
  return {
    normal: buffer(core.buffers.normal),
    alt: buffer(core.buffers.alt),
    joining: core._inputHandler._parser.precedingJoinState,
    links: Array.from(core._oscLinkService._dataByLinkId.values(), (link) => link.lines.map((marker) => marker.line)),
  };
}

const ascii = Array.from({ length: 0x7f - 0x20 }, (_, i) => String.fromCharCode(0x20 + i));
const piece = fc.oneof(
  { weight: 3, arbitrary: fc.string({ unit: fc.constantFrom(...ascii), minLength: 1, maxLength: 2 }) },
  { weight: 3, arbitrary: fc.string({ unit: fc.constantFrom(...ascii), minLength: 3, maxLength: 3 * cols }) },
  // Wide, combining, joined and non-ASCII characters, and steps back onto
  // either half of a wide one.
  { weight: 2, arbitrary: fc.constantFrom('中', '😀', 'e\u0301', '\u0301', '\u200d', '👍\ufe0f', 'é', '\u00a0', '中\b', '中\b\b') },
  // Controls and the modes printing consults: insert, wrap-around, the line
  // drawing set, links, colours with and without extended attributes.
  fc.constantFrom(
    '\r', '\n', '\r\n', '\b', '\t', '\x1b[4h', '\x1b[4l', '\x1b[?7l', '\x1b[?7h', '\x1b(0', '\x1b(B',
    '\x1b]8;;https://example.test/\x07', '\x1b]8;;\x07', '\x1b[31;42m', '\x1b[0m', '\x1b[4:3m\x1b[58;5;3m',
    '\x1b[7G', '\x1b[10G', '\x1b[2;9H', '\x1b[2J', '\x1b[2;3r', '\x1b[r', '\x1b[3@', '\x1b[?1049h', '\x1b[?1049l',
  ),
);

useFakeWidgetTime();

describe('printAsciiRunsByRow', () => {
  it('takes over the widget\'s printing and gives it back', () => {
    const { term } = openTerminal(false, false);
    const input = coreOf(term)._inputHandler;
    const undo = printAsciiRunsByRow(term);
    expect(Object.prototype.hasOwnProperty.call(input, 'print')).toBe(true);
    undo();
    expect(Object.prototype.hasOwnProperty.call(input, 'print')).toBe(false);
  });

  test.prop([fc.array(fc.array(piece, { minLength: 1, maxLength: 12 }), { minLength: 1, maxLength: 6 }), fc.boolean()], { numRuns: 300 })(
    'leaves the widget as its own printing does',
    (writes, screenReaderMode) => {
      const plain = openTerminal(false, screenReaderMode);
      const byRow = openTerminal(true, screenReaderMode);
      for (const pieces of writes) {
        const text = pieces.join('');
        plain.term.write(text);
        byRow.term.write(text);
        parse();
      }
      expect(state(byRow.term)).toEqual(state(plain.term));
      expect(byRow.redraws).toEqual(plain.redraws);
      expect(byRow.spoken).toEqual(plain.spoken);
      plain.term.dispose();
      byRow.term.dispose();
    },
  );
});

// @vitest-environment jsdom
// Against the real widget: jsdom lays nothing out, but the widget still parses,
// scrolls its buffer, announces the scrolls and asks for rows to be redrawn.
import { Terminal } from '@xterm/xterm';
import { describe, expect, it, vi } from 'vitest';
import { coalesceScrollsPerParse } from './scroll_notices';
import { parse, useFakeWidgetTime } from './test_widget';

// jsdom draws nothing; the widget asks for a canvas when it loads and copes
// without one.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

const rows = 5;
const lines = (from: number, n: number) =>
  Array.from({ length: n }, (_, i) => `line ${from + i}\r\n`).join('');

interface Core {
  _bufferService: { _onScroll: { fire: (value: unknown) => void }; scrollLines: (disp: number) => void };
  _inputHandler: { _parser: { parse: unknown }; onRequestRefreshRows: (cb: (e: { start: number; end: number }) => void) => void };
}
const coreOf = (term: Terminal) => (term as unknown as { _core: Core })._core;


// An open terminal whose scroll notices (their positions) and requests to
// redraw rows are noted, with or without the coalescing.
function openTerminal(coalesced: boolean) {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const term = new Terminal({ rows, cols: 20, scrollback: 1000 });
  term.open(host);
  vi.advanceTimersByTime(1000);
  const undo = coalesced ? coalesceScrollsPerParse(term) : () => undefined;
  const scrolls: number[] = [];
  term.onScroll((position) => scrolls.push(position));
  const redraws: string[] = [];
  coreOf(term)._inputHandler.onRequestRefreshRows((e) => redraws.push(`${e.start}-${e.end}`));
  return { term, undo, scrolls, redraws };
}

function screen(term: Terminal): string[] {
  const buffer = term.buffer.active;
  return Array.from({ length: rows }, (_, y) => buffer.getLine(buffer.viewportY + y)?.translateToString(true) ?? '');
}

useFakeWidgetTime();

describe('coalesceScrollsPerParse', () => {
  // Each write is parsed on its own; `scrolls` are the positions announced,
  // `redraws` the rows the widget asks to redraw after each parse.
  // A number writes that many lines; a text is written as it is.
  const cases: { name: string; writes: (number | string)[]; scrolls: number[]; redraws: string[] }[] = [
    { name: 'output that does not scroll announces nothing', writes: [2], scrolls: [], redraws: ['0-2'] },
    { name: 'a flood in one write is announced once, at its end', writes: [300], scrolls: [296], redraws: ['0-4'] },
    { name: 'each parsed write is announced on its own', writes: [10, 1, 20], scrolls: [6, 7, 27], redraws: ['0-4', '0-4', '0-4'] },
    {
      // A full-screen program in origin mode, its cursor at the foot of
      // rows 2-3: they scroll, then the region moves to rows 4-5 and they
      // scroll, in one write. Both regions are redrawn, not only the last.
      name: 'scrolls in two regions redraw both',
      writes: ['\x1b[?6h\x1b[2;3r\x1b[2;1H', '\nA\x1b[4;5r\x1b[2;1H\nB'],
      scrolls: [0],
      redraws: ['0-2', '1-4'],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const plain = openTerminal(false);
      const coalesced = openTerminal(true);
      let from = 0;
      for (const w of c.writes) {
        const text = typeof w === 'string' ? w : lines(from, w);
        plain.term.write(text);
        coalesced.term.write(text);
        if (typeof w === 'number') from += w;
        parse();
      }
      expect(coalesced.scrolls).toEqual(c.scrolls);
      expect(coalesced.redraws).toEqual(c.redraws);
      // What the widget shows and where it stands are the same as without.
      expect(screen(coalesced.term)).toEqual(screen(plain.term));
      expect(coalesced.term.buffer.active.viewportY).toBe(plain.term.buffer.active.viewportY);
      expect(coalesced.redraws).toEqual(plain.redraws);
      expect(plain.scrolls.at(-1)).toBe(c.scrolls.at(-1));
      coalesced.undo();
      plain.term.dispose();
      coalesced.term.dispose();
    });
  }

  it('the reader scrolling is announced at once', () => {
    const { term, undo, scrolls } = openTerminal(true);
    term.write(lines(0, 20));
    parse();
    // The buffer's own move, as the viewport makes it for the reader.
    coreOf(term)._bufferService.scrollLines(-3);
    expect(scrolls).toEqual([16, 13]);
    undo();
    term.dispose();
  });

  it('the clean-up restores the widget', () => {
    const { term, undo, scrolls } = openTerminal(true);
    const core = coreOf(term);
    undo();
    expect(Object.prototype.hasOwnProperty.call(core._bufferService._onScroll, 'fire')).toBe(false);
    expect(Object.prototype.hasOwnProperty.call(core._inputHandler._parser, 'parse')).toBe(false);
    term.write(lines(0, 7));
    parse();
    expect(scrolls).toEqual([1, 2, 3]);
    term.dispose();
  });

  it('applied twice, it wraps once', () => {
    const { term, undo, scrolls } = openTerminal(true);
    const again = coalesceScrollsPerParse(term);
    term.write(lines(0, 20));
    parse();
    expect(scrolls).toEqual([16]);
    again();
    undo();
    term.dispose();
  });

  it('a widget without the internals it expects is left alone', () => {
    const other = { _core: { _bufferService: {}, _inputHandler: { _parser: { parse: () => undefined } } } };
    expect(() => coalesceScrollsPerParse(other as unknown as Terminal)()).not.toThrow();
    expect(Object.keys(other._core._inputHandler._parser)).toEqual(['parse']);
  });
});

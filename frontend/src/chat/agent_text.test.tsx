// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { AgentText, eagerChars, pieceChars, runPieces } from './agent_text';
import { markdownPieces } from './markdown_blocks';
import { frameClock, inLaterFrame } from '../markdown/frame_queue';
import { useAppStore } from '../store/app_store';
import { notificationQueue } from '../store/notifications';
import { resetPage } from './test_chat';

// Paragraphs of about 300 characters, each naming its number.
function longText(paragraphs: number): string {
  return Array.from({ length: paragraphs }, (_, i) => `Paragraph ${i}: ${'word '.repeat(58)}end.`).join('\n\n');
}

const plain = (c: HTMLElement) => [...c.querySelectorAll('.agent-piece')].map((p) => p.querySelector('.markdown-plain') !== null);
const nextFrame = () => act(() => vi.advanceTimersToNextFrame());
// Frames until nothing of the text is plain any more; a frame each for the
// pieces and runs the text has, at most.
function settle(c: HTMLElement, pieces: number): void {
  for (let i = 0; i < 2 * pieces && plain(c).includes(true); i++) nextFrame();
}

// The clock's hooks as the page has them; tests change them freely.
const realClock = { ...frameClock };
// A clock that only jobs move: each job below costs what it says.
let clock = 0;

beforeEach(() => {
  resetPage();
  clock = 0;
  frameClock.now = () => clock;
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  Object.assign(frameClock, realClock);
  cleanup();
  // The frame the queue asked for comes while the timers are still fake:
  // lost with them, it would leave the next test's jobs without frames.
  vi.advanceTimersToNextFrame();
  vi.useRealTimers();
});

describe('frame queue', () => {
  it('runs the last queued job first, as many per frame as fit the budget but at least one, and forgets a job taken back', () => {
    const ran: string[] = [];
    const job = (name: string, costMs: number) => () => {
      ran.push(name);
      clock += costMs;
    };
    const budget = frameClock.budgetMs;
    inLaterFrame(job('z', 1));
    inLaterFrame(job('a', budget / 2));
    const takeBack = inLaterFrame(job('b', 1));
    inLaterFrame(job('c', budget / 4));
    inLaterFrame(job('d', budget / 4));
    inLaterFrame(job('e', budget * 3));
    takeBack();
    expect(ran).toEqual([]);
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual(['e']);
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual(['e', 'd', 'c', 'a']);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual(['e', 'd', 'c', 'a', 'z']);
  });
});

describe('frame queue beside a stream', () => {
  it('leaves a frame whose drain waits to the stream and runs its jobs in the next free one', () => {
    const ran: string[] = [];
    let busy = true;
    frameClock.busy = () => busy;
    inLaterFrame(() => ran.push('a'));
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual([]);
    busy = false;
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual(['a']);
  });
});

describe('live rendering', () => {
  it('counts the render of what a drain of notifications applied as live, and renders after it as not', async () => {
    // As in the page: the store's subscribers render in a microtask of their
    // own, not at the end of a test's act().
    const actEnvironment = (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT;
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;
    try {
      const seen: [string | null, boolean][] = [];
      function Probe() {
        const error = useAppStore((s) => s.error);
        seen.push([error, frameClock.live()]);
        return null;
      }
      render(<Probe />);
      notificationQueue.push({ method: 'error', params: { error: { message: 'streamed' } } });
      for (let i = 0; i < 10; i++) await Promise.resolve();
      expect(seen.at(-1)).toEqual(['streamed', true]);
      expect(frameClock.live()).toBe(false);
    } finally {
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = actEnvironment;
    }
  });
});

describe('AgentText', () => {
  it('shows a long text that arrives at once with its last piece as Markdown, a screenful before it in the next frames even beside a stream, and the rest in frames the stream leaves free, nearest the end first', () => {
    let streaming = true;
    frameClock.busy = () => streaming;
    // Each piece's rendering uses up a frame's budget.
    frameClock.now = () => (clock += frameClock.budgetMs);
    const text = longText(60);
    const { container } = render(<AgentText text={text} />);
    const first = plain(container);
    const count = first.length;
    expect(first).toEqual(first.map((_, i) => i < count - 1));
    expect(container.textContent).toContain('Paragraph 0:');
    // Where each plain piece starts in the text.
    const starts: number[] = [];
    let at = 0;
    for (const piece of [...container.querySelectorAll('.agent-piece')].slice(0, count - 1)) {
      starts.push(at);
      at += (piece.textContent ?? '').length;
    }
    const soon = starts.filter((start) => text.length - start <= eagerChars).length;
    expect(soon).toBeGreaterThan(2);
    expect(soon).toBeLessThan(count - 2);

    for (let done = 1; done <= soon; done++) {
      nextFrame();
      expect(plain(container)).toEqual(first.map((_, i) => i < count - 1 - done));
    }
    nextFrame();
    nextFrame();
    expect(plain(container).filter(Boolean)).toHaveLength(count - 1 - soon);

    streaming = false;
    nextFrame();
    expect(plain(container)).toEqual(first.map((_, i) => i < count - 2 - soon));
    for (let i = 0; i < count; i++) nextFrame();
    expect(plain(container)).not.toContain(true);
    expect(container.querySelectorAll('.agent-piece p')).toHaveLength(60);
  });

  it('shows a text first seen while a flood is on its way plain, a screenful included, until the stream leaves a frame free, nearest the end first', () => {
    let streaming = true;
    frameClock.busy = () => streaming;
    frameClock.flooding = () => streaming;
    frameClock.now = () => (clock += frameClock.budgetMs);
    const { container } = render(<AgentText text={longText(60)} />);
    const count = plain(container).length;
    for (let i = 0; i < 3; i++) nextFrame();
    expect(plain(container)).toEqual(Array(count).fill(true));
    streaming = false;
    nextFrame();
    expect(plain(container)).toEqual(Array.from({ length: count }, (_, i) => i < count - 1));
    settle(container, 60);
    expect(plain(container)).not.toContain(true);
  });

  it('shows a message that streams in with a piece or more at once plain, a screenful included, and one read from history with its end as Markdown', () => {
    let live = true;
    frameClock.live = () => live;
    frameClock.busy = () => true;
    const text = longText(20);
    const streamed = render(<AgentText text={text} />);
    live = false;
    const read = render(<AgentText text={text} />);
    nextFrame();
    expect(plain(streamed.container)).not.toContain(false);
    expect(plain(read.container).at(-1)).toBe(false);
    expect(plain(read.container).at(-2)).toBe(false);
    frameClock.busy = () => false;
    settle(streamed.container, 20);
    expect(plain(streamed.container)).not.toContain(true);
  });

  it('mounts what a flood finishes short of the last screenful a few pieces to an element, and splits them when frames are free, nearest the end first, with no frame of their own', () => {
    let streaming = true;
    frameClock.busy = () => streaming;
    frameClock.flooding = () => streaming;
    frameClock.now = () => (clock += frameClock.budgetMs);
    const text = longText(90);
    const pieces = markdownPieces(text, pieceChars).length;
    const { container } = render(<AgentText text={text} />);
    const shown = plain(container).length;
    expect(shown).toBeLessThan(pieces - runPieces);
    expect(container.textContent).toBe(text);
    nextFrame();
    expect(plain(container)).toHaveLength(shown);

    streaming = false;
    let frames = 0;
    for (; frames < 2 * pieces && plain(container).includes(true); frames++) {
      nextFrame();
      const flags = plain(container);
      // Nearest the end first: no plain piece after one in Markdown.
      expect(flags.slice(flags.indexOf(false))).not.toContain(true);
    }
    // A frame for each piece's Markdown, none for splitting.
    expect(frames).toBe(pieces);
    expect(plain(container)).toHaveLength(pieces);
    expect(container.querySelectorAll('.agent-piece p')).toHaveLength(90);
  });

  it('renders every piece of a streamed text as Markdown as it appears', () => {
    const text = longText(40);
    const { container, rerender } = render(<AgentText text={text.slice(0, 8)} />);
    for (let end = 8; end <= text.length; end += pieceChars / 4) {
      rerender(<AgentText text={text.slice(0, end)} />);
      expect(plain(container)).not.toContain(true);
    }
    rerender(<AgentText text={text} />);
    expect(container.querySelectorAll('.agent-piece p')).toHaveLength(40);
  });

  it('shows the last piece as plain text while more of a flood is on its way and in the render that ends it, as Markdown from the next frame', () => {
    let flooding = true;
    frameClock.flooding = () => flooding;
    const text = longText(16);
    const { container, rerender } = render(<AgentText text={text.slice(0, 4 * pieceChars)} />);
    expect(plain(container).at(-1)).toBe(true);
    rerender(<AgentText text={text.slice(0, 6 * pieceChars)} />);
    expect(plain(container).at(-1)).toBe(true);
    // The flood's last words go on screen without waiting for their parse.
    flooding = false;
    rerender(<AgentText text={text.slice(0, 10 * pieceChars)} />);
    const last = plain(container);
    expect(last.at(-1)).toBe(true);
    // What the flood finished waits for later frames, as ever.
    expect(last.slice(0, -1)).toContain(true);
    nextFrame();
    expect(plain(container).at(-1)).toBe(false);
    settle(container, 16);
    expect(plain(container)).not.toContain(true);
    // Calm again, the text's new end is Markdown at once.
    rerender(<AgentText text={text} />);
    expect(plain(container).at(-1)).toBe(false);
  });

  it('shows a batch that finishes several pieces plain, the old tail keeping its Markdown, and renders them in later frames, nearest the end first', () => {
    frameClock.now = () => (clock += frameClock.budgetMs);
    const text = longText(40);
    const { container, rerender } = render(<AgentText text={text.slice(0, 3 * pieceChars)} />);
    // The first screenful is Markdown after a frame for each piece.
    for (let i = 0; i < 3; i++) nextFrame();
    expect(plain(container)).not.toContain(true);
    const before = plain(container).length;

    // More than a piece at once came faster than frames draw: a flood, even
    // with nothing more on its way, so nothing is parsed in this render.
    rerender(<AgentText text={text.slice(0, 8 * pieceChars)} />);
    const after = plain(container);
    expect(after.length).toBeGreaterThan(before + 2);
    expect(after).toEqual(after.map((_, i) => i >= before - 1));
    // The old tail still shows the Markdown drawn before, its new text plain after it.
    const oldTail = container.querySelectorAll('.agent-piece')[before - 1];
    expect(oldTail.querySelector('.markdown:not(.markdown-plain)')).not.toBeNull();
    expect(oldTail.querySelector('.markdown-plain')?.textContent).not.toBe('');
    nextFrame();
    expect(plain(container)).toEqual(after.map((_, i) => i >= before - 1 && i < after.length - 1));
    settle(container, 40);
    expect(plain(container)).not.toContain(true);
  });

  it('parses a growing tail at once while deltas come no faster than frames draw', () => {
    const text = longText(6);
    const { container, rerender } = render(<AgentText text={text.slice(0, 200)} />);
    for (let end = 300; end <= text.length; end += 300) {
      rerender(<AgentText text={text.slice(0, end)} />);
      expect(plain(container)).not.toContain(true);
    }
  });
});

describe('keeping the place', () => {
  type Entry = { target: Element; contentRect: { height: number } };
  let report: (entries: Entry[]) => void = () => undefined;

  beforeEach(() => {
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: (entries: Entry[]) => void) {
          report = callback;
        }
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    );
  });
  afterEach(() => vi.unstubAllGlobals());

  const at = (el: Element, top: number) => {
    el.getBoundingClientRect = () => ({ top }) as DOMRect;
  };

  // A column 700 px high over 5000 px of text.
  function renderColumn() {
    const { container } = render(
      <div className="timeline-scroll">
        <AgentText text={longText(30)} />
      </div>,
    );
    const column = container.querySelector('.timeline-scroll') as HTMLElement;
    Object.defineProperty(column, 'scrollHeight', { value: 5000 });
    Object.defineProperty(column, 'clientHeight', { value: 700 });
    at(column, 50);
    return { container, column };
  }

  it('scrolls by the change of a piece above the visible part and leaves it alone for pieces below its top', () => {
    const { container, column } = renderColumn();
    column.scrollTop = 1000;
    const [above, , below] = [...container.querySelectorAll('.agent-piece')];
    at(above, -300);
    at(below, 400);
    report([{ target: above, contentRect: { height: 100 } }, { target: below, contentRect: { height: 100 } }]);
    expect(column.scrollTop).toBe(1000);

    report([{ target: above, contentRect: { height: 180 } }, { target: below, contentRect: { height: 300 } }]);
    expect(column.scrollTop).toBe(1080);
    report([{ target: above, contentRect: { height: 150 } }]);
    expect(column.scrollTop).toBe(1050);
  });

  it('scrolls by the change of height when a run of plain pieces above the visible part is split into its pieces, which share its height until laid out', () => {
    frameClock.flooding = () => true;
    const { container, column } = renderColumn();
    at(column, 0);
    column.scrollTop = 1000;
    const text = container.querySelector('.agent-text') as HTMLElement;
    // Every piece or run is 100 px high.
    text.getBoundingClientRect = () => ({ height: text.children.length * 100 }) as DOMRect;
    const [run] = [...text.children];
    run.getBoundingClientRect = () => ({ top: -300, height: 900 }) as DOMRect;
    const before = text.children.length;
    frameClock.flooding = () => false;
    for (let i = 0; i < 20 && text.firstElementChild === run; i++) nextFrame();
    const added = text.children.length - before;
    expect(added).toBeGreaterThan(0);
    expect(column.scrollTop).toBe(1000 + added * 100);
    // Until laid out, the run's pieces share its height by their text.
    const lengths = markdownPieces(longText(30), pieceChars)
      .slice(0, added + 1)
      .map((piece) => piece.length);
    const runLength = lengths.reduce((sum, length) => sum + length);
    const split = [...text.children].slice(0, added + 1) as HTMLElement[];
    split.forEach((piece, i) =>
      expect(parseFloat(piece.style.containIntrinsicSize.split(' ')[1])).toBeCloseTo((900 * lengths[i]) / runLength),
    );
  });

  it('leaves a column at its end there when a piece above gets shorter', () => {
    const { container, column } = renderColumn();
    column.scrollTop = 4300;
    const [above] = [...container.querySelectorAll('.agent-piece')];
    at(above, -300);
    report([{ target: above, contentRect: { height: 300 } }]);
    report([{ target: above, contentRect: { height: 150 } }]);
    expect(column.scrollTop).toBe(4300);
  });
});

// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { AgentText, eagerChars, pieceChars } from './agent_text';
import { inLaterFrame } from './frame_queue';
import { resetPage } from './test_chat';

// Paragraphs of about 300 characters, each naming its number.
function longText(paragraphs: number): string {
  return Array.from({ length: paragraphs }, (_, i) => `Paragraph ${i}: ${'word '.repeat(58)}end.`).join('\n\n');
}

const plain = (c: HTMLElement) => [...c.querySelectorAll('.agent-piece')].map((p) => p.querySelector('.markdown-plain') !== null);
const nextFrame = () => act(() => vi.advanceTimersToNextFrame());

beforeEach(() => {
  resetPage();
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'setTimeout', 'clearTimeout'] });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('frame queue', () => {
  it('runs one job per frame, the last queued first, and forgets a job taken back', () => {
    const ran: string[] = [];
    inLaterFrame(() => ran.push('a'));
    const takeBack = inLaterFrame(() => ran.push('b'));
    inLaterFrame(() => ran.push('c'));
    takeBack();
    expect(ran).toEqual([]);
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual(['c']);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersToNextFrame();
    expect(ran).toEqual(['c', 'a']);
  });
});

describe('AgentText', () => {
  it('shows a long text that arrives at once with its end as Markdown and the rest in later frames, nearest the end first', () => {
    const text = longText(60);
    const { container } = render(<AgentText text={text} />);
    const first = plain(container);
    const waiting = first.filter(Boolean).length;
    expect(waiting).toBeGreaterThan(0);
    // Only pieces far from the end wait, and a screenful at the end never does.
    expect(first.lastIndexOf(true)).toBe(waiting - 1);
    const pieces = [...container.querySelectorAll('.agent-piece')];
    const atOnce = pieces.slice(waiting).reduce((n, p) => n + (p.textContent ?? '').length, 0);
    expect(atOnce).toBeGreaterThan(eagerChars - 2 * pieceChars);
    expect(container.textContent).toContain('Paragraph 0:');

    nextFrame();
    expect(plain(container)).toEqual(first.map((p, i) => p && i !== waiting - 1));
    for (let i = 0; i < waiting; i++) nextFrame();
    expect(plain(container)).not.toContain(true);
    expect(container.querySelectorAll('.agent-piece p')).toHaveLength(60);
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

  it('scrolls by the change of a piece above the visible part and leaves it alone for pieces below its top', () => {
    const { container } = render(
      <div className="timeline-scroll">
        <AgentText text={longText(30)} />
      </div>,
    );
    const column = container.querySelector('.timeline-scroll') as HTMLElement;
    at(column, 50);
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
});

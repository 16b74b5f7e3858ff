import { describe, expect, it } from 'vitest';
import type { Replay } from '../store/types';
import { TerminalFeed } from './terminal_feed';

// A widget whose parsing the test drives: writes queue until released.
class StandIn {
  written: string[] = [];
  resets = 0;
  private queue: (() => void)[] = [];
  write(data: string, parsed: () => void) {
    this.written.push(data);
    this.queue.push(parsed);
  }
  reset() {
    this.resets++;
    this.written = [];
  }
  release(n = this.queue.length) {
    for (const done of this.queue.splice(0, n)) done();
  }
  get waiting() {
    return this.queue.length;
  }
}

function held() {
  const answers: { resolve: (r: Replay) => void; reject: (e: unknown) => void }[] = [];
  const replay = () => new Promise<Replay>((resolve, reject) => answers.push({ resolve, reject }));
  return { answers, replay };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function setup(limit?: number) {
  const widget = new StandIn();
  const { answers, replay } = held();
  const reports: unknown[] = [];
  const feed = new TerminalFeed(widget, { replay, report: (e) => reports.push(e) }, limit);
  feed.start();
  return { widget, answers, reports, feed };
}

describe('TerminalFeed ordering', () => {
  it('keeps chunks until the replay, drops those it covers (an equal end too), writes later ones in order', async () => {
    const { widget, answers, feed } = setup();
    feed.push('a', 1);
    feed.push('bc', 3);
    feed.push('d', 4);
    feed.push('ef', 6);
    expect(widget.written).toEqual([]);
    answers[0].resolve({ data: 'abc', end: 3 });
    await settle();
    expect(widget.written).toEqual(['abc', 'd', 'ef']);
    feed.push('c', 3);
    feed.push('g', 7);
    expect(widget.written).toEqual(['abc', 'd', 'ef', 'g']);
  });

  it('reports a failed replay and then shows nothing of the terminal', async () => {
    const { widget, answers, reports, feed } = setup();
    feed.push('a', 1);
    answers[0].reject('There is no terminal 7.');
    await settle();
    feed.push('b', 2);
    expect(reports).toEqual(['There is no terminal 7.']);
    expect(widget.written).toEqual([]);
  });

  it('writes nothing after disposal', async () => {
    const { widget, answers, feed } = setup();
    feed.dispose();
    answers[0].resolve({ data: 'abc', end: 3 });
    await settle();
    feed.push('d', 4);
    expect(widget.written).toEqual([]);
  });
});

describe('TerminalFeed replayed queries', () => {
  it('drops what the widget answers while it parses the replay, and passes live answers', async () => {
    const { widget, answers, feed } = setup();
    expect(feed.accepts()).toBe(true);
    answers[0].resolve({ data: 'prompt$ \x1b[c', end: 11 });
    await settle();
    expect(feed.accepts()).toBe(false);
    feed.push('\x1b[c', 14);
    widget.release(1);
    expect(feed.accepts()).toBe(true);
    widget.release();
    expect(feed.accepts()).toBe(true);
  });
});

describe('TerminalFeed flow', () => {
  it('stops writing past the limit, drops what arrives, and once drained resets and replays', async () => {
    const { widget, answers, feed } = setup(10);
    answers[0].resolve({ data: '', end: 0 });
    await settle();
    widget.release();
    feed.push('aaaa', 4);
    feed.push('bbbb', 8);
    feed.push('cccc', 12);
    feed.push('dd', 14);
    expect(widget.written).toEqual(['', 'aaaa', 'bbbb']);
    widget.release(1);
    expect(widget.resets).toBe(0);
    expect(answers).toHaveLength(1);
    widget.release();
    expect(widget.resets).toBe(1);
    expect(answers).toHaveLength(2);
    feed.push('ee', 16);
    answers[1].resolve({ data: 'tail:dd', end: 14 });
    await settle();
    expect(widget.written).toEqual(['tail:dd', 'ee']);
    expect(feed.accepts()).toBe(false);
    widget.release();
    expect(feed.accepts()).toBe(true);
  });
});

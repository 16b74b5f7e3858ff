import { describe, expect, it } from 'vitest';
import type { Replay } from '../store/types';
import { bigWrite, type FeedClock, floodSize, paceInterval, TerminalFeed } from './terminal_feed';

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

// Time that moves only when the test says.
class ManualClock implements FeedClock {
  time = 1000;
  private timers: { at: number; run: () => void; live: boolean }[] = [];
  now() {
    return this.time;
  }
  after(ms: number, run: () => void) {
    const timer = { at: this.time + ms, run, live: true };
    this.timers.push(timer);
    return () => {
      timer.live = false;
    };
  }
  // Runs the timers that fall due, each at its own time, in order.
  advance(ms: number) {
    const until = this.time + ms;
    for (;;) {
      const due = this.timers.filter((t) => t.live && t.at <= until).sort((a, b) => a.at - b.at)[0];
      if (!due) break;
      due.live = false;
      this.time = due.at;
      due.run();
    }
    this.time = until;
    this.timers = this.timers.filter((t) => t.live);
  }
  get waiting() {
    return this.timers.filter((t) => t.live).length;
  }
}

function setup(limit?: number) {
  const widget = new StandIn();
  const { answers, replay } = held();
  const reports: unknown[] = [];
  const clock = new ManualClock();
  const feed = new TerminalFeed(widget, { replay, report: (e) => reports.push(e) }, limit, clock);
  feed.start();
  return { widget, answers, reports, feed, clock };
}

// A feed past its replay, with nothing waiting in the widget.
async function live(limit?: number) {
  const ready = setup(limit);
  ready.answers[0].resolve({ data: '', end: 0 });
  await settle();
  ready.widget.release();
  ready.widget.written = [];
  return ready;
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
    expect(widget.written).toEqual(['abc', 'def']);
    feed.push('c', 3);
    feed.push('g', 7);
    await settle();
    expect(widget.written).toEqual(['abc', 'def', 'g']);
  });

  it('reports a failed replay and then shows nothing of the terminal', async () => {
    const { widget, answers, reports, feed } = setup();
    feed.push('a', 1);
    answers[0].reject('There is no terminal 7.');
    await settle();
    feed.push('b', 2);
    await settle();
    expect(reports).toEqual(['There is no terminal 7.']);
    expect(widget.written).toEqual([]);
  });

  it('writes nothing after disposal', async () => {
    const { widget, answers, feed } = setup();
    feed.dispose();
    answers[0].resolve({ data: 'abc', end: 3 });
    await settle();
    feed.push('d', 4);
    await settle();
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
    await settle();
    expect(widget.written).toEqual(['prompt$ \x1b[c', '\x1b[c']);
    widget.release(1);
    expect(feed.accepts()).toBe(true);
    widget.release();
    expect(feed.accepts()).toBe(true);
  });
});

describe('TerminalFeed flow', () => {
  it('stops writing past the limit, drops what arrives, and once drained resets and replays', async () => {
    const { widget, answers, feed } = await live(10);
    feed.push('aaaa', 4);
    await settle();
    feed.push('bbbb', 8);
    await settle();
    feed.push('cccc', 12);
    feed.push('dd', 14);
    await settle();
    expect(widget.written).toEqual(['aaaa', 'bbbb']);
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

  it('counts held chunks against the limit and drops them with what arrives', async () => {
    const { widget, answers, feed, clock } = await live(3 * floodSize);
    feed.push('a'.repeat(2 * floodSize), 2 * floodSize);
    await settle();
    feed.push('b'.repeat(floodSize / 2), 2.5 * floodSize);
    await settle();
    expect(widget.written).toHaveLength(1);
    feed.push('c'.repeat(floodSize), 3.5 * floodSize);
    clock.advance(paceInterval);
    await settle();
    expect(widget.written).toHaveLength(1);
    expect(widget.resets).toBe(0);
    widget.release();
    expect(widget.resets).toBe(1);
    expect(answers).toHaveLength(2);
  });

  it('resets at once when nothing written waits to be parsed', async () => {
    const { widget, answers, feed } = await live(10);
    feed.push('aaaaaaaaaaaa', 12);
    await settle();
    expect(widget.written).toEqual([]);
    expect(widget.resets).toBe(1);
    expect(answers).toHaveLength(2);
  });
});

describe('TerminalFeed pacing', () => {
  it('joins the chunks of one delivered batch into one write, each write with its own count', async () => {
    const { widget, feed } = await live(10);
    feed.push('ab', 2);
    feed.push('cd', 4);
    feed.push('e', 5);
    expect(widget.written).toEqual([]);
    await settle();
    expect(widget.written).toEqual(['abcde']);
    feed.push('fgh', 8);
    await settle();
    expect(widget.written).toEqual(['abcde', 'fgh']);
    // 5 + 3 wait unparsed: 3 more would pass the limit of 10.
    feed.push('ijk', 11);
    await settle();
    expect(widget.written).toEqual(['abcde', 'fgh']);
  });

  it('writes small output at once, keystroke after keystroke', async () => {
    const { widget, feed } = await live();
    for (const [i, key] of ['l', 's', '\r\n'].entries()) {
      feed.push(key, i + 1);
      await settle();
    }
    expect(widget.written).toEqual(['l', 's', '\r\n']);
  });

  it('after a flood-sized write, joins what arrives and writes it once the interval has passed', async () => {
    const { widget, feed, clock } = await live();
    const flood = 'x'.repeat(floodSize);
    feed.push(flood, floodSize);
    await settle();
    expect(widget.written).toEqual([flood]);
    clock.advance(10);
    feed.push('a', floodSize + 1);
    await settle();
    clock.advance(50);
    feed.push('b', floodSize + 2);
    await settle();
    expect(widget.written).toEqual([flood]);
    clock.advance(paceInterval - 61);
    expect(widget.written).toEqual([flood]);
    clock.advance(1);
    expect(widget.written).toEqual([flood, 'ab']);
    expect(clock.waiting).toBe(0);
    // The flood is over: the next output, after a quiet spell, goes at once.
    clock.advance(paceInterval);
    feed.push('$ ', floodSize + 4);
    await settle();
    expect(widget.written).toEqual([flood, 'ab', '$ ']);
  });

  it('keeps pacing small chunks while the flood goes on, until the output pauses', async () => {
    const { widget, feed, clock } = await live();
    feed.push('x'.repeat(floodSize), floodSize);
    await settle();
    for (let i = 1; i <= 10; i++) {
      clock.advance(30);
      feed.push(String(i % 10), floodSize + i);
      await settle();
    }
    // Written at 100, 200 and 300 ms after the flood's write; 10 waits.
    expect(widget.written.slice(1)).toEqual(['123', '456', '789']);
    clock.advance(paceInterval);
    expect(widget.written.slice(1)).toEqual(['123', '456', '789', '0']);
    clock.advance(paceInterval);
    feed.push('$ ', floodSize + 13);
    await settle();
    expect(widget.written.slice(1)).toEqual(['123', '456', '789', '0', '$ ']);
  });

  it('writes early once a big write waits', async () => {
    const { widget, feed, clock } = await live();
    feed.push('x'.repeat(floodSize), floodSize);
    await settle();
    const part = 'y'.repeat(bigWrite / 4);
    for (let i = 1; i <= 4; i++) feed.push(part, floodSize + i * part.length);
    await settle();
    expect(widget.written.map((w) => w.length)).toEqual([floodSize, bigWrite]);
    expect(clock.waiting).toBe(0);
  });

  it('writes nothing held after disposal', async () => {
    const { widget, feed, clock } = await live();
    feed.push('x'.repeat(floodSize), floodSize);
    await settle();
    feed.push('a', floodSize + 1);
    await settle();
    feed.dispose();
    clock.advance(paceInterval);
    await settle();
    expect(widget.written).toHaveLength(1);
  });

  it('holds no live chunk past a reset: the replay covers it', async () => {
    const { widget, answers, feed, clock } = await live(2 * floodSize);
    feed.push('x'.repeat(floodSize), floodSize);
    await settle();
    feed.push('a', floodSize + 1);
    await settle();
    // Past the limit: the held 'a' goes with the dropped chunk.
    feed.push('y'.repeat(floodSize), 2 * floodSize + 1);
    widget.release();
    expect(widget.resets).toBe(1);
    clock.advance(paceInterval);
    answers[1].resolve({ data: 'tail', end: 2 * floodSize + 1 });
    await settle();
    expect(widget.written).toEqual(['tail']);
  });
});

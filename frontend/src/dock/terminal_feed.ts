// The way one terminal's output reaches its widget, apart from the widget
// itself so the ordering, the answers to replayed queries, the flow limit and
// the pacing can be tested against a stand-in.
//
// Ordering: the history (the replay) and live chunks race. Chunks that come
// before the replay's answer are kept; once it arrives its text is written,
// then every kept or later chunk whose running byte total (`end`) passes the
// replay's. A chunk at or below that total is already part of the history.
//
// Replayed queries: the history holds the shell's earlier terminal queries
// (device attributes, colours, ...). The widget answers whatever it parses,
// and an answer to an old query would reach the live shell as typed input,
// so what the widget produces while it parses the replay is dropped.
//
// Flow: the widget gives up ("write data discarded") once about 50 MB wait
// unparsed, which a flooding program reaches while the window is minimised
// and the widget's parsing is starved. Past `flowLimit` characters written
// and not yet parsed (or held here, below), the feed stops writing and drops
// what arrives; once the widget has caught up it resets the widget and takes
// the history again, through the same ordering and query rules.
//
// Pacing: each write is parsed on its own and each parse that changed the
// screen is followed by a frame (the widget draws at most once per animation
// frame). Written one "terminal-output" event (about 4 KiB) at a time, a flood
// cost a frame per 12 ms slice of parsing, and those frames took about as much
// of the page as the parsing itself. Live chunks are therefore held and
// joined. While no flood runs, output goes out within the same task (a
// microtask: a delivered batch of events makes one write), so echoes are not
// delayed. A write of at least `floodSize` starts a flood, which lasts until
// the output pauses for `paceInterval` ms; meanwhile what arrives goes out
// joined at most every `paceInterval` ms, or sooner once `bigWrite` characters
// wait (when the events come slowly, as from a busy native side, each batch is
// small, and written one by one they would bring back a frame each). A joined
// write has one callback, which settles the flow count for all of it.

import type { Replay } from '../store/types';

export interface FeedWidget {
  // Queues text for parsing; `parsed` runs once the widget has parsed it.
  write(data: string, parsed: () => void): void;
  reset(): void;
}

export interface FeedSource {
  replay: () => Promise<Replay>;
  report: (error: unknown) => void;
}

// Below the widget's own limit, with room for the chunk in flight.
export const flowLimit = 40 * 1024 * 1024;

// A write this large marks a flood: later output is paced.
export const floodSize = 64 * 1024;
// While a flood runs, the least time between two writes (about ten frames a
// second), unless `bigWrite` characters wait: its parse holds the page for
// about a tenth of a second.
export const paceInterval = 100;
export const bigWrite = 4 * 1024 * 1024;

// Time for the pacing; tests pass their own.
export interface FeedClock {
  now(): number;
  // Runs `run` after `ms` milliseconds; answers a function that cancels it.
  after(ms: number, run: () => void): () => void;
}

export const realClock: FeedClock = {
  now: () => performance.now(),
  after: (ms, run) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
};

type Phase = 'waiting' | 'live' | 'failed' | 'draining' | 'disposed';

interface Chunk {
  data: string;
  end: number;
}

export class TerminalFeed {
  private phase: Phase = 'waiting';
  private kept: Chunk[] = [];
  private replayEnd = 0;
  private unparsed = 0;
  private replaysParsing = 0;
  private generation = 0;
  // Live chunks not yet written, in order, and their length.
  private held: string[] = [];
  private heldLength = 0;
  private flushQueued = false;
  private cancelTimer: (() => void) | null = null;
  private lastWriteAt = -Infinity;
  private lastHoldAt = -Infinity;
  private flooding = false;

  constructor(
    private readonly widget: FeedWidget,
    private readonly source: FeedSource,
    private readonly limit = flowLimit,
    private readonly clock: FeedClock = realClock,
  ) {}

  // Asks for the history; chunks pushed meanwhile are kept.
  start(): void {
    const generation = ++this.generation;
    this.phase = 'waiting';
    this.kept = [];
    this.dropHeld();
    this.source.replay().then(
      (replay) => {
        if (generation === this.generation && this.phase === 'waiting') this.applyReplay(replay);
      },
      (error) => {
        if (generation !== this.generation || this.phase !== 'waiting') return;
        // Without the history the view would show a torn tail; it shows nothing.
        this.phase = 'failed';
        this.kept = [];
        this.source.report(error);
      },
    );
  }

  // One chunk of live output, as "terminal-output" delivers it.
  push(data: string, end: number): void {
    switch (this.phase) {
      case 'waiting':
        this.kept.push({ data, end });
        return;
      case 'live':
        if (end > this.replayEnd) this.hold(data);
        return;
      default:
        return;
    }
  }

  // Whether data the widget produced should reach the shell.
  accepts(): boolean {
    return this.replaysParsing === 0;
  }

  dispose(): void {
    this.phase = 'disposed';
    this.kept = [];
    this.dropHeld();
    this.generation++;
  }

  private applyReplay(replay: Replay): void {
    this.phase = 'live';
    this.replayEnd = replay.end;
    this.replaysParsing++;
    const generation = this.generation;
    this.write(replay.data, () => {
      if (generation === this.generation) this.replaysParsing--;
    });
    const kept = this.kept;
    this.kept = [];
    for (const chunk of kept) if (this.phase === 'live' && chunk.end > this.replayEnd) this.hold(chunk.data);
  }

  // Takes a live chunk into the held ones and sees to their write.
  private hold(data: string): void {
    if (this.unparsed + this.heldLength + data.length > this.limit) {
      // What is held would be thrown away by the reset anyway.
      this.dropHeld();
      this.overflow();
      return;
    }
    this.held.push(data);
    this.heldLength += data.length;
    const now = this.clock.now();
    // A flood lasts until the output pauses.
    if (now - this.lastHoldAt >= paceInterval) this.flooding = false;
    this.lastHoldAt = now;
    if (this.flushQueued) return;
    const wait = this.lastWriteAt + paceInterval - now;
    if (!this.flooding || wait <= 0 || this.heldLength >= bigWrite) {
      this.cancelTimer?.();
      this.cancelTimer = null;
      this.flushQueued = true;
      const generation = this.generation;
      queueMicrotask(() => {
        if (generation === this.generation) this.flush();
      });
    } else if (!this.cancelTimer) {
      this.cancelTimer = this.clock.after(wait, () => {
        this.cancelTimer = null;
        this.flush();
      });
    }
  }

  // Writes what is held as one text.
  private flush(): void {
    this.flushQueued = false;
    this.cancelTimer?.();
    this.cancelTimer = null;
    if (this.phase !== 'live' || this.held.length === 0) return;
    const data = this.held.length === 1 ? this.held[0] : this.held.join('');
    this.held = [];
    this.heldLength = 0;
    this.lastWriteAt = this.clock.now();
    if (data.length >= floodSize) this.flooding = true;
    this.write(data);
  }

  private dropHeld(): void {
    this.held = [];
    this.heldLength = 0;
    this.flushQueued = false;
    this.cancelTimer?.();
    this.cancelTimer = null;
    this.lastWriteAt = -Infinity;
    this.lastHoldAt = -Infinity;
    this.flooding = false;
  }

  private overflow(): void {
    this.phase = 'draining';
    if (this.unparsed === 0) this.restart();
  }

  private write(data: string, parsed?: () => void): void {
    if (this.unparsed + data.length > this.limit) {
      parsed?.();
      this.overflow();
      return;
    }
    this.unparsed += data.length;
    const generation = this.generation;
    this.widget.write(data, () => {
      parsed?.();
      if (generation !== this.generation) return;
      this.unparsed -= data.length;
      if (this.phase === 'draining' && this.unparsed === 0) this.restart();
    });
  }

  private restart(): void {
    this.widget.reset();
    this.unparsed = 0;
    this.replaysParsing = 0;
    this.start();
  }
}

// The way one terminal's output reaches its widget, apart from the widget
// itself so the ordering, the answers to replayed queries and the flow limit
// can be tested against a stand-in.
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
// and not yet parsed, the feed stops writing and drops what arrives; once the
// widget has caught up it resets the widget and takes the history again,
// through the same ordering and query rules.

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

  constructor(
    private readonly widget: FeedWidget,
    private readonly source: FeedSource,
    private readonly limit = flowLimit,
  ) {}

  // Asks for the history; chunks pushed meanwhile are kept.
  start(): void {
    const generation = ++this.generation;
    this.phase = 'waiting';
    this.kept = [];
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
        if (end > this.replayEnd) this.write(data);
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
    for (const chunk of kept) if (this.phase === 'live' && chunk.end > this.replayEnd) this.write(chunk.data);
  }

  private write(data: string, parsed?: () => void): void {
    if (this.unparsed + data.length > this.limit) {
      this.phase = 'draining';
      parsed?.();
      if (this.unparsed === 0) this.restart();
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

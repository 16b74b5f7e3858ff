// Markdown that streams in: finished pieces stay rendered as they are and
// only the growing tail is rendered again as deltas arrive, so a long
// message costs time linear in its length rather than quadratic.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { MarkdownText } from '../markdown';
import { frameClock, inLaterFrame } from '../markdown/frame_queue';
import { holdPlace, useKeepPlace } from './keep_place';
import { GrowingPieces } from './markdown_blocks';

// Each piece has a fixed cost to render (a Markdown processor, path lookups),
// so pieces are a few paragraphs long rather than one; the tail that renders
// again on every batch stays about this short.
export const pieceChars = 1000;

// A text's last piece renders as Markdown at once, unless more of a flood
// of deltas is already on its way (it would be parsed again within a frame
// or two, at 10-20 ms a time, for a text no one can read at that speed);
// the others show as plain text first and become Markdown in later frames,
// nearest the end first: parsing a whole long message in one go would hold
// the page for seconds. The render that ends a flood shows its last piece
// plain too, and as Markdown in the next frame: that render puts the flood's
// last words on screen, and the parse would hold them back.
// When a text is first shown, the pieces that start within this many
// characters of its end (a screenful and more) take the frames' first
// turns, even while a stream goes on: each costs a frame about 10 ms, and
// all of them in the first frame held it for over 100 ms. A text first
// shown in a flood is no screenful to read yet: its pieces wait like the
// rest, nearest the end first. Once shown, a
// batch of deltas can finish many pieces together, and the ones that
// finished short of the end wait for frames that the stream leaves free.
export const eagerChars = 6000;

// A flood finishes a hundred pieces or more in one render, nearly all of
// them far above what the reader sees. Each piece mounted costs the page
// its own elements, styles and boxes (together some 10 ms for a hundred,
// laid out or not), so the pieces a flood finishes short of the last
// screenful are mounted this many to one plain element, and split into
// pieces when frames are free, in the same turn as their Markdown.
export const runPieces = 8;

type When = 'now' | 'soon' | 'later';

const Piece = memo(function Piece({
  text,
  when,
  flooding,
  placeholder,
}: {
  text: string;
  when: When;
  flooding: boolean;
  // The height to count for the piece until it is first laid out.
  placeholder?: number;
}) {
  // The text last rendered as Markdown; null while the piece is plain.
  const [parsed, setParsed] = useState<string | null>(when === 'now' ? text : null);
  const [seen, setSeen] = useState(text);
  if (seen !== text) {
    setSeen(text);
    // Once Markdown, a piece stays Markdown as the message grows past it.
    // In a flood, what it gained shows plain after the Markdown drawn so
    // far until a later frame: parsed again now, it would be parsed again
    // within a frame or two.
    if (parsed !== null && (!flooding || !text.startsWith(parsed))) setParsed(text);
  }
  // The last piece, plain while a flood went on, is Markdown once it ends.
  if (when === 'now' && parsed !== text) setParsed(text);
  const soon = when !== 'later';
  useEffect(() => {
    if (parsed === text) return;
    return inLaterFrame(() => setParsed(text), soon);
  }, [parsed, text, soon]);
  return (
    <div
      className="agent-piece"
      style={placeholder === undefined ? undefined : { containIntrinsicSize: `auto ${placeholder}px` }}
    >
      {parsed === null ? (
        <div className="markdown markdown-plain">{text}</div>
      ) : parsed === text ? (
        <MarkdownText text={text} />
      ) : (
        <>
          <MarkdownText text={parsed} />
          <div className="markdown markdown-plain">{text.slice(parsed.length)}</div>
        </>
      )}
    </div>
  );
});

// Finished pieces shown as one plain element until their turn comes.
const PlainRun = memo(function PlainRun({
  start,
  end,
  text,
  split,
}: {
  start: number;
  end: number;
  text: string;
  split: (start: number, end: number, element: HTMLElement | null) => void;
}) {
  const element = useRef<HTMLDivElement>(null);
  useEffect(() => inLaterFrame(() => split(start, end, element.current)), [split, start, end]);
  return (
    <div className="agent-piece" ref={element}>
      <div className="markdown markdown-plain">{text}</div>
    </div>
  );
});

// The runs (first piece to the piece after the last) that the new pieces
// from `from` on form, leaving the pieces that start within a screenful of
// the end alone.
function newRuns(pieces: readonly string[], from: number, textLength: number): [number, number][] {
  let before = 0;
  let end = 0;
  for (; end < pieces.length - 1; end++) {
    if (textLength - before <= eagerChars) break;
    before += pieces[end].length;
  }
  const runs: [number, number][] = [];
  for (let start = from; end - start >= 2; start += runPieces) runs.push([start, Math.min(start + runPieces, end)]);
  return runs;
}

// The heights, in proportion to their text, that `lengths` take up between
// them when they replace one element `height` high, `gap` apart.
function sharedHeights(lengths: readonly number[], height: number, gap: number): number[] {
  const total = lengths.reduce((sum, length) => sum + length, 0);
  const room = Math.max(0, height - gap * (lengths.length - 1));
  return lengths.map((length) => (total > 0 ? (room * length) / total : room / lengths.length));
}

interface Runs {
  // How many pieces the text had when runs were last formed.
  pieces: number;
  // First piece to the piece after the last, for each run not yet split.
  runs: ReadonlyMap<number, number>;
}

export function AgentText({ text }: { text: string }) {
  const growing = useRef<GrowingPieces | null>(null);
  growing.current ??= new GrowingPieces(pieceChars);
  const cutter = growing.current;
  const pieces = useMemo(() => cutter.pieces(text), [cutter, text]);
  const container = useRef<HTMLDivElement>(null);
  const shown = useRef(false);
  useKeepPlace(container);
  useEffect(() => {
    shown.current = true;
  }, []);
  // A piece's worth of text or more since the last render came faster
  // than frames are drawn: a flood, even when the native side holds nothing
  // more at this moment. A message that streams in counts from nothing, one
  // read from history from what it first shows.
  const drawnLength = useRef(frameClock.live() ? 0 : text.length);
  const flooding = frameClock.flooding() || text.length - drawnLength.current >= pieceChars;
  useEffect(() => {
    drawnLength.current = text.length;
  }, [text]);
  const flooded = useRef(false);
  const floodEnds = flooded.current && !flooding;
  useEffect(() => {
    flooded.current = flooding;
  });

  const [runs, setRuns] = useState<Runs>({ pieces: 0, runs: new Map() });
  // A run's pieces count, until laid out, the run's height between them,
  // so a split far from the screen changes no height (a change would
  // scroll a following column and draw it anew).
  const placeholders = useRef(new Map<number, number>());
  if (runs.pieces !== pieces.length) {
    // A text cut anew into fewer pieces keeps no run.
    const grown = pieces.length > runs.pieces;
    if (!grown) placeholders.current.clear();
    const formed = flooding ? newRuns(pieces, grown ? runs.pieces : 0, text.length) : [];
    setRuns({ pieces: pieces.length, runs: new Map([...(grown ? runs.runs : []), ...formed]) });
  }
  // Splitting a run above the reader's place changes the height above it
  // as a piece turning into Markdown does.
  const restorePlace = useRef<(() => void) | null>(null);
  // The last piece of the run split last, rendered as Markdown in the same
  // turn: its parse is the turn's real work, and a turn of its own for the
  // split would add a frame for every run to the time the text takes to
  // become Markdown.
  const parseNow = useRef(-1);
  const shownText = useRef(pieces);
  shownText.current = pieces;
  const split = useCallback((start: number, end: number, element: HTMLElement | null) => {
    parseNow.current = end - 1;
    if (element) {
      restorePlace.current = holdPlace(element);
      const gap = parseFloat(getComputedStyle(element.nextElementSibling ?? element).marginTop) || 0;
      const lengths = shownText.current.slice(start, end).map((piece) => piece.length);
      sharedHeights(lengths, element.getBoundingClientRect().height, gap).forEach((height, i) =>
        placeholders.current.set(start + i, height),
      );
    }
    setRuns((now) => {
      const left = new Map(now.runs);
      left.delete(start);
      return { ...now, runs: left };
    });
  }, []);
  useLayoutEffect(() => {
    restorePlace.current?.();
    restorePlace.current = null;
    parseNow.current = -1;
  });

  // Even a text of one piece is laid out as pieces: as it grows, that piece
  // keeps what it rendered instead of being built again in a new place.
  const shownPieces = [];
  let start = 0;
  for (let i = 0; i < pieces.length; i++) {
    const runEnd = runs.runs.get(i);
    if (runEnd !== undefined && runEnd < pieces.length) {
      const run = pieces.slice(i, runEnd).join('');
      shownPieces.push(<PlainRun key={`run-${i}`} start={i} end={runEnd} text={run} split={split} />);
      start += run.length;
      i = runEnd - 1;
      continue;
    }
    const piece = pieces[i];
    const eager = !shown.current && !flooding && text.length - start <= eagerChars;
    let when: When = 'later';
    if (i === pieces.length - 1 && !flooding) when = floodEnds ? 'soon' : 'now';
    else if (eager) when = 'soon';
    else if (i === parseNow.current) when = 'now';
    start += piece.length;
    shownPieces.push(
      <Piece key={i} text={piece} when={when} flooding={flooding} placeholder={placeholders.current.get(i)} />,
    );
  }
  return (
    <div className="agent-text" ref={container}>
      {shownPieces}
    </div>
  );
}

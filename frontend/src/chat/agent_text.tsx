// Markdown that streams in: finished pieces stay rendered as they are and
// only the growing tail is rendered again as deltas arrive, so a long
// message costs time linear in its length rather than quadratic.

import { memo, useEffect, useMemo, useRef, useState } from 'react';
import { MarkdownText } from '../markdown';
import { frameClock, inLaterFrame } from '../markdown/frame_queue';
import { useKeepPlace } from './keep_place';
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

type When = 'now' | 'soon' | 'later';

const Piece = memo(function Piece({ text, when, flooding }: { text: string; when: When; flooding: boolean }) {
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
    <div className="agent-piece">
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
  // Even a text of one piece is laid out as pieces: as it grows, that piece
  // keeps what it rendered instead of being built again in a new place.
  let start = 0;
  return (
    <div className="agent-text" ref={container}>
      {pieces.map((piece, i) => {
        const eager = !shown.current && !flooding && text.length - start <= eagerChars;
        const when: When =
          i === pieces.length - 1 && !flooding ? (floodEnds ? 'soon' : 'now') : eager ? 'soon' : 'later';
        start += piece.length;
        return <Piece key={i} text={piece} when={when} flooding={flooding} />;
      })}
    </div>
  );
}

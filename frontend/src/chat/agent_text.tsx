// Markdown that streams in: finished pieces stay rendered as they are and
// only the growing tail is rendered again as deltas arrive, so a long
// message costs time linear in its length rather than quadratic.

import { memo, useMemo } from 'react';
import { MarkdownText } from '../markdown';
import { markdownPieces } from './markdown_blocks';

// Each piece has a fixed cost to render (a Markdown processor, path lookups),
// so pieces are a few paragraphs long rather than one; the tail that renders
// again on every batch stays about this short.
export const pieceChars = 2000;

const Block = memo(function Block({ text }: { text: string }) {
  return <MarkdownText text={text} />;
});

export function AgentText({ text }: { text: string }) {
  const blocks = useMemo(() => markdownPieces(text, pieceChars), [text]);
  if (blocks.length === 1) return <MarkdownText text={text} />;
  return (
    <div className="agent-text">
      {blocks.map((block, i) => (
        <Block key={i} text={block} />
      ))}
    </div>
  );
}

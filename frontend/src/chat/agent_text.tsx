// Markdown that streams in: finished blocks stay rendered as they are and
// only the growing last block is rendered again as deltas arrive.

import { memo, useMemo } from 'react';
import { MarkdownText } from '../markdown';
import { markdownBlocks } from './markdown_blocks';

const Block = memo(function Block({ text }: { text: string }) {
  return <MarkdownText text={text} />;
});

export function AgentText({ text }: { text: string }) {
  const blocks = useMemo(() => markdownBlocks(text), [text]);
  if (blocks.length === 1) return <MarkdownText text={text} />;
  return (
    <div className="agent-text">
      {blocks.map((block, i) => (
        <Block key={i} text={block} />
      ))}
    </div>
  );
}

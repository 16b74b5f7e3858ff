// One unseen render of a Markdown sample when the first chat opens. The
// Markdown stack (the parser, its extensions, the path linker, the
// components) runs slowly the first few times while the engine compiles it;
// the first real message, often a streaming one, would pay for that in a
// frame of its own. A chat that opens is about to need it, and the moments
// after it shows are quiet ones: its messages stream in later.
// The sample is laid out, though never drawn: laying out its text is what
// finds the fonts of its headings, emphasis and code, and finding a font
// goes through fontconfig, which held the first frame of a real message
// for about 30 ms.

import { startTransition, useEffect, useState } from 'react';
import { MarkdownText } from './markdown_text';

// Once per page.
let warmed = false;

export function resetWarmUp(): void {
  warmed = false;
}

// Every construct an agent's message commonly holds; no file names, which
// would be looked up in the open chat's folder.
export const warmUpSample = [
  '# Findings',
  'The entry point reads **settings** and *starts* the [server](https://example.com/docs) with `run()`.',
  '- one item with `code`\n- another item\n  - nested',
  '1. first\n2. second',
  '```ts\nexport function add(a: number, b: number): number {\n  return a + b;\n}\n```',
  '> A quote with ~~struck~~ text.',
  '| Name | Lines |\n| --- | ---: |\n| reader | 42 |',
  '- [x] done\n- [ ] open',
].join('\n\n');

export function MarkdownWarmUp() {
  const [phase, setPhase] = useState<'waiting' | 'rendering' | 'done'>(warmed ? 'done' : 'waiting');
  useEffect(() => {
    if (phase === 'done') return;
    if (phase === 'rendering') {
      setPhase('done');
      return;
    }
    // After the chat's first frame, not in it.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        if (warmed) return;
        warmed = true;
        startTransition(() => setPhase('rendering'));
      });
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [phase]);
  if (phase !== 'rendering') return null;
  return (
    <div className="markdown-warm-up" aria-hidden="true">
      <MarkdownText text={warmUpSample} />
    </div>
  );
}

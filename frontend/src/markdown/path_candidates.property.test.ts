// Property tests of the path finder over arbitrary agent text: whatever the
// text, every candidate is a plain, bounded name, each appears once, nothing
// inside a fenced block is taken, and long hostile text is read quickly.
import { fc, test } from '@fast-check/vitest';
import { describe, expect } from 'vitest';

import { maxCandidateLength, pathCandidates } from './path_candidates';

const pathish = fc.stringMatching(/^(?:\.\.?\/|\/)?(?:[\w.@+-]{1,8}\/){0,4}[\w.@+-]{1,8}\.[a-z]{1,4}(?::\d{1,3})?$/);
const piece = fc.oneof(
  fc.string({ unit: 'grapheme' }),
  pathish,
  pathish.map((p) => `\`${p}\``),
  pathish.map((p) => `[x](${p})`),
  fc.constantFrom('\n```\n', '\n~~~\n', 'https://example.invalid/a.md', 'file:///tmp/x.ts', 'a@b.com', '\n'),
);
const agentText = fc.array(piece, { maxLength: 12 }).map((pieces) => pieces.join(' '));

describe('path candidates', () => {
  test.prop([agentText])('candidates are plain, bounded and unique', (text) => {
    const found = pathCandidates(text);
    expect(new Set(found).size).toBe(found.length);
    for (const name of found) {
      expect(name.length).toBeGreaterThan(0);
      expect(name.length).toBeLessThanOrEqual(maxCandidateLength);
      expect(name).not.toMatch(/[<>|"*?{}()=;$\r\n]/);
    }
  });

  test.prop([agentText, pathish])('nothing inside a fenced block is taken', (text, name) => {
    // Put first: an unclosed fence in the text would take in whatever follows it.
    const fenced = pathCandidates(`\`\`\`\n${name}\n\`\`\`\n${text}`);
    expect(fenced).toEqual(pathCandidates(`\n${text}`));
  });

  test.prop([fc.constantFrom('a/', 'a.', 'ab.c/', '../', 'a-', '`a', '](', 'C:\\a'), fc.integer({ min: 1000, max: 20000 })])(
    'long repetitive text is read in bounded time',
    (unit, count) => {
      const started = performance.now();
      pathCandidates(unit.repeat(count) + '!');
      expect(performance.now() - started).toBeLessThan(500);
    },
  );
});

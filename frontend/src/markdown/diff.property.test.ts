// Property tests of the unified-diff reader over arbitrary diff-shaped text.
import { fc, test } from '@fast-check/vitest';
import { describe, expect } from 'vitest';

import { parseDiff, splitDiffByFile } from './diff';

const diffLine = fc.oneof(
  fc.tuple(fc.nat(500), fc.nat(500)).map(([a, b]) => `@@ -${a},3 +${b},4 @@ f()`),
  fc.string().map((t) => `+${t.replace(/\n/g, '')}`),
  fc.string().map((t) => `-${t.replace(/\n/g, '')}`),
  fc.string().map((t) => ` ${t.replace(/\n/g, '')}`),
  fc.constantFrom('diff --git a/x.ts b/x.ts', '--- a/x.ts', '+++ b/x.ts', '\\ No newline at end of file', ''),
  fc.string().map((t) => t.replace(/\n/g, '')),
);
const diffText = fc.array(diffLine, { maxLength: 40 }).map((lines) => lines.join('\n'));

describe('diff reader', () => {
  test.prop([diffText])('counts match the lines and numbers run on by one', (text) => {
    const { lines, added, removed } = parseDiff(text);
    expect(lines.filter((l) => l.kind === 'add')).toHaveLength(added);
    expect(lines.filter((l) => l.kind === 'del')).toHaveLength(removed);
    let last: { old?: number; new?: number } = {};
    for (const line of lines) {
      if (line.kind === 'hunk') {
        last = {};
        continue;
      }
      if (line.oldLine !== undefined) {
        if (last.old !== undefined) expect(line.oldLine).toBe(last.old + 1);
        last.old = line.oldLine;
      }
      if (line.newLine !== undefined) {
        if (last.new !== undefined) expect(line.newLine).toBe(last.new + 1);
        last.new = line.newLine;
      }
    }
  });

  test.prop([diffText])('each line shown is a line of the text', (text) => {
    const source = new Set(text.split('\n'));
    for (const line of parseDiff(text).lines) {
      const shown = line.kind === 'hunk' ? line.text : line.text;
      const candidates = [shown, `+${shown}`, `-${shown}`, ` ${shown}`];
      expect(candidates.some((c) => source.has(c))).toBe(true);
    }
  });

  test.prop([fc.array(diffText, { maxLength: 4 })])('a multi-file diff splits into its files', (files) => {
    const text = files.map((body, i) => `diff --git a/f${i}.ts b/f${i}.ts\n${body}`).join('\n');
    const split = splitDiffByFile(text);
    expect(split.length).toBeGreaterThanOrEqual(files.length > 0 ? 1 : 0);
    for (const file of split) expect(file.path.length).toBeGreaterThan(0);
  });
});

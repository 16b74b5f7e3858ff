// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { parseDiff, splitDiffByFile } from './diff';
import { DiffCounts, FileDiff } from './file_diff';

afterEach(cleanup);

const twoFiles = [
  'diff --git a/src/app.ts b/src/app.ts',
  'index 1111111..2222222 100644',
  '--- a/src/app.ts',
  '+++ b/src/app.ts',
  '@@ -10,3 +10,4 @@ export function main() {',
  ' keep',
  '-old',
  '+new',
  '+added',
  ' tail',
  '\\ No newline at end of file',
  'diff --git a/docs/new.md b/docs/new.md',
  'new file mode 100644',
  '--- /dev/null',
  '+++ b/docs/new.md',
  '@@ -0,0 +1,2 @@',
  '+# Title',
  '+',
  '',
].join('\n');

describe('parseDiff', () => {
  it('numbers context, removed and added lines from the hunk header and skips the headers', () => {
    const { lines, added, removed } = parseDiff(twoFiles.split('diff --git a/docs')[0]);
    expect(lines).toEqual([
      { kind: 'hunk', text: '@@ -10,3 +10,4 @@ export function main() {' },
      { kind: 'ctx', text: 'keep', oldLine: 10, newLine: 10 },
      { kind: 'del', text: 'old', oldLine: 11 },
      { kind: 'add', text: 'new', newLine: 11 },
      { kind: 'add', text: 'added', newLine: 12 },
      { kind: 'ctx', text: 'tail', oldLine: 12, newLine: 13 },
    ]);
    expect([added, removed]).toEqual([2, 1]);
  });

  const cases: [string, string, { kinds: string; added: number; removed: number; numbers?: (number | undefined)[] }][] = [
    ['a new file without hunk headers counts every line as added, from 1', 'first\n+second\n\nthird\n', { kinds: 'add add add', added: 3, removed: 0, numbers: [1, 2, 3] }],
    ['header lines before the first hunk are skipped', 'diff --git a/x b/x\nsimilarity index 90%\nrename from x\ndeleted file mode 1\n', { kinds: '', added: 0, removed: 0 }],
    ['a hunk header without counts', '@@ -1 +1 @@\n-a\n+b', { kinds: 'hunk del add', added: 1, removed: 1, numbers: [undefined, undefined, 1] }],
    ['an empty text', '', { kinds: '', added: 0, removed: 0 }],
    ['a second hunk restarts the counters', '@@ -1,1 +1,1 @@\n x\n@@ -40,1 +41,1 @@\n y', { kinds: 'hunk ctx hunk ctx', added: 0, removed: 0, numbers: [undefined, 1, undefined, 41] }],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    const parsed = parseDiff(text);
    expect(parsed.lines.map((l) => l.kind).join(' ')).toBe(expected.kinds);
    expect([parsed.added, parsed.removed]).toEqual([expected.added, expected.removed]);
    if (expected.numbers) expect(parsed.lines.map((l) => l.newLine)).toEqual(expected.numbers);
  });
});

describe('splitDiffByFile', () => {
  it('gives each file its path and counts', () => {
    const files = splitDiffByFile(twoFiles);
    expect(files.map((f) => [f.path, f.added, f.removed])).toEqual([
      ['src/app.ts', 2, 1],
      ['docs/new.md', 2, 0],
    ]);
  });

  const paths: [string, string, string[]][] = [
    ['blank', '  \n', []],
    ['from the diff line when there is no +++ line', 'diff --git a/old name.txt b/new name.txt\nrename from old\n', ['new name.txt']],
    ['unknown without either', 'just some text', ['(unknown)']],
    ['a deleted file names its old path', 'diff --git a/gone.c b/gone.c\ndeleted file mode 100644\n--- a/gone.c\n+++ /dev/null\n', ['gone.c']],
  ];
  it.each(paths)('path %s', (_name, text, expected) => {
    expect(splitDiffByFile(text).map((f) => f.path)).toEqual(expected);
  });
});

describe('FileDiff', () => {
  it('starts closed, opens on its header and shows counts with a real minus sign', () => {
    render(<FileDiff path="src/app.ts" diff={'@@ -1,2 +1,1 @@\n-a\n-b\n+c'} tag="update" />);
    const head = screen.getByRole('button');
    expect(head.getAttribute('aria-expanded')).toBe('false');
    expect(head.textContent).toBe('src/app.tsupdate+1 \u22122');
    expect(document.querySelector('.diff-line')).toBeNull();
    fireEvent.click(head);
    expect([...document.querySelectorAll('.diff-line')].map((l) => l.className)).toEqual([
      'diff-line hunk',
      'diff-line del',
      'diff-line del',
      'diff-line add',
    ]);
    expect(document.querySelector('.diff-line.add')?.textContent).toBe('1+c');
  });

  it('draws 1500 lines of a longer diff and says how many are left out', () => {
    const diff = Array.from({ length: 2000 }, (_, i) => `line ${i}`).join('\n');
    render(<FileDiff path="big.txt" diff={diff} openAtStart />);
    expect(document.querySelectorAll('.diff-line').length).toBe(1500);
    expect(screen.getByText('500 more lines not shown')).toBeTruthy();
  });

  it('counts with the minus sign U+2212', () => {
    render(<DiffCounts added={3} removed={4} />);
    expect(document.querySelector('.diff-counts')?.textContent).toBe('+3 \u22124');
  });
});

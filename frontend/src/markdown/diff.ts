// Reading unified diffs as the harness and git print them, into numbered
// lines for the diff view.

export type DiffLineKind = 'hunk' | 'add' | 'del' | 'ctx';

export interface DiffLine {
  kind: DiffLineKind;
  text: string;
  oldLine?: number;
  newLine?: number;
}

export interface ParsedDiff {
  lines: DiffLine[];
  added: number;
  removed: number;
}

export interface FileDiffData extends ParsedDiff {
  path: string;
}

const hunkHeader = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@/;
const headerPrefixes = ['diff --git', 'index ', '--- ', '+++ ', 'new file', 'deleted file', 'rename ', 'similarity '];

export function parseDiff(text: string): ParsedDiff {
  const lines: DiffLine[] = [];
  let oldLine = 0;
  let newLine = 0;
  let added = 0;
  let removed = 0;
  let inHunk = false;
  for (const line of text.split('\n')) {
    const hunk = hunkHeader.exec(line);
    if (hunk) {
      oldLine = Number(hunk[1]);
      newLine = Number(hunk[2]);
      inHunk = true;
      lines.push({ kind: 'hunk', text: line });
    } else if (inHunk) {
      if (line.startsWith('+')) {
        lines.push({ kind: 'add', text: line.slice(1), newLine: newLine++ });
        added++;
      } else if (line.startsWith('-')) {
        lines.push({ kind: 'del', text: line.slice(1), oldLine: oldLine++ });
        removed++;
      } else if (line.startsWith(' ')) {
        lines.push({ kind: 'ctx', text: line.slice(1), oldLine: oldLine++, newLine: newLine++ });
      }
      // Anything else inside a hunk (git's "\ No newline at end of file")
      // is not a line of the file.
    } else if (line !== '' && !headerPrefixes.some((p) => line.startsWith(p))) {
      // Without a hunk header the text is a new file's content.
      newLine++;
      lines.push({ kind: 'add', text: line.startsWith('+') ? line.slice(1) : line, newLine });
      added++;
    }
  }
  return { lines, added, removed };
}

function pathOf(piece: string): string {
  const plus = /^\+\+\+ b\/(.*)$/m.exec(piece);
  if (plus) return plus[1];
  const header = /^diff --git a\/.+? b\/(.+)$/m.exec(piece);
  if (header) return header[1];
  return '(unknown)';
}

// One entry per file of a multi-file diff.
export function splitDiffByFile(text: string): FileDiffData[] {
  if (text.trim() === '') return [];
  return text
    .split(/^(?=diff --git )/m)
    .filter((piece) => piece.trim() !== '')
    .map((piece) => ({ path: pathOf(piece), ...parseDiff(piece) }));
}

// Cuts a streaming Markdown text into top-level pieces that render the same
// apart as together, so that a growing message re-renders only its last
// piece: re-rendering the whole text on every batch of deltas costs time
// quadratic in its length.
//
// A cut goes before a line that starts a new block at the left margin after
// a blank line, outside fenced code, when that line is not a list item
// (which could continue the list above). The line after a cut must be
// complete: a partial line ("1" that becomes "1. item") could still change
// what it starts. Texts with reference definitions or footnotes are never
// cut, since their definitions apply across the whole text.

const fenceOpen = /^ {0,3}(`{3,}|~{3,})/;
const listItem = /^(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const definition = /^ {0,3}\[[^\]\n]+\]:/m;

export function markdownBlocks(text: string): string[] {
  if (definition.test(text)) return [text];
  const blocks: string[] = [];
  let start = 0;
  let fence: string | null = null;
  let previousBlank = false;
  let pos = 0;
  while (pos < text.length) {
    const end = text.indexOf('\n', pos);
    if (end < 0) break;
    const line = text.slice(pos, end);
    if (fence !== null) {
      const close = fenceOpen.exec(line);
      if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) fence = null;
      previousBlank = false;
    } else {
      const blank = line.trim() === '';
      if (previousBlank && !blank && !/^\s/.test(line) && !listItem.test(line) && pos > start) {
        blocks.push(text.slice(start, pos));
        start = pos;
      }
      const open = fenceOpen.exec(line);
      if (open && !(open[1][0] === '`' && line.slice(line.indexOf(open[1]) + open[1].length).includes('`'))) fence = open[1];
      previousBlank = blank;
    }
    pos = end + 1;
  }
  blocks.push(text.slice(start));
  return blocks;
}

// Finished blocks grouped into pieces of at least `minChars`, followed by the
// rest as one growing tail. Each rendered piece has a fixed cost, so tiny
// pieces would trade the quadratic re-rendering for a large constant; the
// grouping runs from the start, so a finished piece never changes.
export function markdownPieces(text: string, minChars: number): string[] {
  const blocks = markdownBlocks(text);
  const pieces: string[] = [];
  let current = '';
  for (let i = 0; i < blocks.length - 1; i++) {
    current += blocks[i];
    if (current.length >= minChars) {
      pieces.push(current);
      current = '';
    }
  }
  pieces.push(current + blocks[blocks.length - 1]);
  return pieces;
}

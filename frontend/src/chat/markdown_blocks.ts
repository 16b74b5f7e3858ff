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

// The cuts of a text that only grows, found incrementally: each call scans
// only the lines completed since the one before, so a streaming message
// costs time linear in its length. A text that is not the last one grown
// is scanned afresh.
export class GrowingBlocks {
  private text = '';
  private finished: string[] = [];
  private start = 0;
  private pos = 0;
  private fence: string | null = null;
  private previousBlank = false;
  private whole = false;

  // The finished blocks of `text`, which never change as it grows, then the
  // rest as one growing block.
  blocks(text: string): string[] {
    if (!text.startsWith(this.text)) this.reset();
    this.text = text;
    if (!this.whole && definition.test(text.slice(this.pos))) this.whole = true;
    if (this.whole) return [text];
    this.scan(text);
    return [...this.finished, text.slice(this.start)];
  }

  private reset(): void {
    Object.assign(this, new GrowingBlocks());
  }

  private scan(text: string): void {
    let pos = this.pos;
    while (pos < text.length) {
      const end = text.indexOf('\n', pos);
      if (end < 0) break;
      const line = text.slice(pos, end);
      if (this.fence !== null) {
        const close = fenceOpen.exec(line);
        const fence = this.fence;
        if (close && close[1][0] === fence[0] && close[1].length >= fence.length && line.trim() === close[1]) this.fence = null;
        this.previousBlank = false;
      } else {
        const blank = line.trim() === '';
        if (this.previousBlank && !blank && !/^\s/.test(line) && !listItem.test(line) && pos > this.start) {
          this.finished.push(text.slice(this.start, pos));
          this.start = pos;
        }
        const open = fenceOpen.exec(line);
        if (open && !(open[1][0] === '`' && line.slice(line.indexOf(open[1]) + open[1].length).includes('`'))) this.fence = open[1];
        this.previousBlank = blank;
      }
      pos = end + 1;
    }
    this.pos = pos;
  }
}

export function markdownBlocks(text: string): string[] {
  return new GrowingBlocks().blocks(text);
}

// Finished blocks grouped into pieces of at least `minChars`, followed by the
// rest as one growing tail. Each rendered piece has a fixed cost, so tiny
// pieces would trade the quadratic re-rendering for a large constant; the
// grouping runs from the start, so a finished piece never changes. Like the
// blocks, the pieces of a growing text are found incrementally.
export class GrowingPieces {
  private readonly cutter = new GrowingBlocks();
  private finished: string[] = [];
  private grouped = 0;
  private current = '';
  private text = '';

  constructor(private readonly minChars: number) {}

  pieces(text: string): string[] {
    const blocks = this.cutter.blocks(text);
    // Another text, or one that turned out to hold definitions: its blocks
    // are not the ones grouped so far.
    if (!text.startsWith(this.text) || blocks.length - 1 < this.grouped) {
      this.finished = [];
      this.grouped = 0;
      this.current = '';
    }
    this.text = text;
    for (; this.grouped < blocks.length - 1; this.grouped++) {
      this.current += blocks[this.grouped];
      if (this.current.length >= this.minChars) {
        this.finished.push(this.current);
        this.current = '';
      }
    }
    return [...this.finished, this.current + blocks[blocks.length - 1]];
  }
}

export function markdownPieces(text: string, minChars: number): string[] {
  return new GrowingPieces(minChars).pieces(text);
}

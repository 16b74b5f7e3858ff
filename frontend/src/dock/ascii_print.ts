// The widget prints text a character at a time, and for each one looks up its
// width and joining, the character set, the screen reader, the link and the
// insert mode before it writes the cell. In a flood of plain text that was
// about half of the widget's parsing. A run of printable ASCII needs none of
// it when none of those is in effect: every character is one cell wide, joins
// nothing and maps to itself. Such a run is written a row at a time; the step
// onto the next row (wrapping and scrolling, or staying in the last column
// when wrapping is off) is left to the widget's own printing of the one
// character that takes it, and any other run is printed by the widget as
// before.
//
// This reaches into the widget's internals (its input handler's print, the
// active buffer and the services print consults), which it offers no option
// for. It is feature-detected: a widget without them is left alone.

import type { Terminal } from '@xterm/xterm';

interface Line {
  getWidth(x: number): number;
  hasContent(x: number): boolean;
  setCellFromCodepoint(x: number, code: number, width: number, attr: unknown): void;
}

interface Buffer {
  x: number;
  y: number;
  ybase: number;
  lines: { get(row: number): Line | undefined };
}

interface Print {
  (this: InputHandler, data: Uint32Array, start: number, end: number): void;
}

interface InputHandler {
  print?: Print;
  _activeBuffer?: Buffer;
  _bufferService?: { cols: number };
  _charsetService?: { charset?: unknown };
  _optionsService?: { rawOptions: { screenReaderMode?: boolean } };
  _coreService?: { modes: { insertMode: boolean } };
  _curAttrData?: { extended?: { urlId?: number } };
  _unicodeService?: { activeVersion?: string; charProperties?: (code: number, preceding: number) => number };
  _dirtyRowTracker?: { markDirty(y: number): void };
  _parser?: { precedingJoinState?: number };
}

const tilde = 0x7e;

// Applied once the terminal exists; answers the clean-up, which restores the
// widget's own printing.
export function printAsciiRunsByRow(term: Terminal): () => void {
  const input = (term as unknown as { _core?: { _inputHandler?: InputHandler } })._core?._inputHandler;
  const print = input?.print;
  if (
    !input ||
    typeof print !== 'function' ||
    Object.prototype.hasOwnProperty.call(input, 'print') ||
    !input._activeBuffer ||
    !input._bufferService ||
    !input._charsetService ||
    !input._optionsService ||
    !input._coreService ||
    !input._curAttrData?.extended ||
    typeof input._unicodeService?.charProperties !== 'function' ||
    !input._dirtyRowTracker ||
    !input._parser
  ) {
    return () => undefined;
  }
  const byRow = function (this: InputHandler, data: Uint32Array, start: number, end: number) {
    const buffer = this._activeBuffer!;
    const cols = this._bufferService!.cols;
    const unicode = this._unicodeService!;
    const modes = this._coreService!;
    const attr = this._curAttrData!;
    // The built-in widths only: an added version may join or widen even these.
    if (
      end <= start ||
      unicode.activeVersion !== '6' ||
      this._charsetService!.charset ||
      this._optionsService!.rawOptions.screenReaderMode ||
      modes.modes.insertMode ||
      attr.extended?.urlId
    ) {
      print.call(this, data, start, end);
      return;
    }
    // Controls never reach print, so only the top end needs a look.
    for (let pos = start; pos < end; pos++) {
      if (data[pos] > tilde) {
        print.call(this, data, start, end);
        return;
      }
    }
    let line = buffer.lines.get(buffer.ybase + buffer.y)!;
    // The rows below are marked by the widget's printing of the character
    // that steps onto them.
    this._dirtyRowTracker!.markDirty(buffer.y);
    // The first character overwrites the second half of a wide one.
    if (buffer.x && line.getWidth(buffer.x - 1) === 2) line.setCellFromCodepoint(buffer.x - 1, 0, 1, attr);
    let pos = start;
    while (pos < end) {
      if (buffer.x >= cols) {
        print.call(this, data, pos, pos + 1);
        pos++;
        line = buffer.lines.get(buffer.ybase + buffer.y)!;
        continue;
      }
      const stop = Math.min(end, pos + cols - buffer.x);
      let x = buffer.x;
      while (pos < stop) line.setCellFromCodepoint(x++, data[pos++], 1, attr);
      buffer.x = x;
    }
    const parser = this._parser!;
    parser.precedingJoinState = unicode.charProperties!(data[end - 1], parser.precedingJoinState as number);
    // The last character overwrote the first half of a wide one.
    if (buffer.x < cols && line.getWidth(buffer.x) === 0 && !line.hasContent(buffer.x)) {
      line.setCellFromCodepoint(buffer.x, 0, 1, attr);
    }
  };
  input.print = byRow;
  return () => {
    if (input.print === byRow) delete input.print;
  };
}

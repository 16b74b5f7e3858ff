// The diff view: a collapsible block per file with its counts, and the
// numbered lines, drawn up to a limit so a huge diff cannot stall the page.

import { useMemo, useState } from 'react';
import { CaretDownIcon, CaretRightIcon } from '../widgets/icons';
import { parseDiff, type DiffLine } from './diff';

export const maxDiffLines = 1500;

export function DiffCounts({ added, removed }: { added: number; removed: number }) {
  return (
    <span className="diff-counts">
      <span className="diff-added">+{added}</span> <span className="diff-removed">{'\u2212'}{removed}</span>
    </span>
  );
}

const signs: Record<DiffLine['kind'], string> = { add: '+', del: '-', ctx: ' ', hunk: ' ' };

export function DiffLines({ lines }: { lines: DiffLine[] }) {
  const shown = lines.length > maxDiffLines ? lines.slice(0, maxDiffLines) : lines;
  const hidden = lines.length - shown.length;
  return (
    <div className="diff-lines">
      <div className="diff-table">
        {shown.map((line, i) => (
          <div key={i} className={`diff-line ${line.kind}`}>
            <span className="diff-num">{line.oldLine ?? ''}</span>
            <span className="diff-num">{line.newLine ?? ''}</span>
            <span className="diff-sign">{signs[line.kind]}</span>
            <span className="diff-text">{line.text}</span>
          </div>
        ))}
      </div>
      {hidden > 0 && <div className="diff-more">{hidden} more lines not shown</div>}
    </div>
  );
}

export interface FileDiffProps {
  path: string;
  diff: string;
  tag?: string;
  openAtStart?: boolean;
}

export function FileDiff({ path, diff, tag, openAtStart = false }: FileDiffProps) {
  const [open, setOpen] = useState(openAtStart);
  const parsed = useMemo(() => parseDiff(diff), [diff]);
  return (
    <div className={open ? 'file-diff open' : 'file-diff'}>
      <button type="button" className="file-diff-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="file-diff-caret">{open ? <CaretDownIcon size={14} /> : <CaretRightIcon size={14} />}</span>
        <span className="file-diff-path" title={path}>
          {path}
        </span>
        {tag && <span className="tag">{tag}</span>}
        <span className="file-diff-space" />
        <DiffCounts added={parsed.added} removed={parsed.removed} />
      </button>
      {open && <DiffLines lines={parsed.lines} />}
    </div>
  );
}

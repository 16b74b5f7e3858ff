// The collapsible row most timeline items use: an icon (a spinner while the
// step runs), a one-line title, muted meta and, when there is something to
// show, a body that opens on click.

import { useState, type ReactNode } from 'react';
import { CaretDownIcon, CaretRightIcon, Spinner } from '../widgets';

export interface StepRowProps {
  icon: ReactNode;
  title: ReactNode;
  meta?: ReactNode;
  status?: unknown;
  body?: ReactNode;
}

export function StepRow({ icon, title, meta, status, body }: StepRowProps) {
  const [open, setOpen] = useState(false);
  const hasBody = body !== undefined && body !== null && body !== false;
  const running = status === 'inProgress';
  const bad = status === 'failed' || status === 'declined';
  return (
    <div className={bad ? 'step-row bad' : 'step-row'}>
      <button type="button" className="step-head" aria-expanded={hasBody && open} disabled={!hasBody} onClick={() => setOpen(!open)}>
        <span className="step-icon">{running ? <Spinner /> : icon}</span>
        <span className={running ? 'step-title shimmer' : 'step-title'}>{title}</span>
        {meta !== undefined && meta !== null && meta !== '' && <span className="step-meta">{meta}</span>}
        {hasBody && <span className="step-caret">{open ? <CaretDownIcon size={14} /> : <CaretRightIcon size={14} />}</span>}
      </button>
      {hasBody && open && <div className="step-body">{body}</div>}
    </div>
  );
}

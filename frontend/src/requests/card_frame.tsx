// The frame every request card shares: a title, its lines and a row of
// buttons, the first of them the primary one.

import type { ReactNode } from 'react';

export interface CardButton {
  label: string;
  onClick: () => void;
  disabled?: boolean;
}

export function CardFrame({ title, children, buttons }: { title?: ReactNode; children?: ReactNode; buttons: CardButton[] }) {
  return (
    <div className="request-card" role="alertdialog" aria-label="Brivane needs your input">
      {title !== undefined && <div className="request-title">{title}</div>}
      {children}
      <div className="request-actions">
        {buttons.map((b, i) => (
          <button key={i} type="button" className={i === 0 ? 'btn primary' : 'btn'} disabled={b.disabled} onClick={b.onClick}>
            {b.label}
          </button>
        ))}
      </div>
    </div>
  );
}

export function Muted({ text }: { text: unknown }) {
  return typeof text === 'string' && text !== '' ? <p className="request-muted">{text}</p> : null;
}

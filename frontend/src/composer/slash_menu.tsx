// The suggestion list above the message box. Rows never take the focus from
// the text area, so typing goes on while the pointer picks.

import { useEffect, useRef } from 'react';
import type { SuggestionRow } from './slash_commands';

export interface SlashMenuProps {
  rows: SuggestionRow[];
  active: number;
  onActive: (index: number) => void;
  onPick: (row: SuggestionRow) => void;
}

export function SlashMenu({ rows, active, onActive, onPick }: SlashMenuProps) {
  const activeRow = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    activeRow.current?.scrollIntoView?.({ block: 'nearest' });
  }, [active, rows]);
  return (
    <div className="slash-menu" role="listbox" aria-label="Commands">
      {rows.map((row, i) => (
        <button
          key={`${row.kind}:${row.label}`}
          ref={i === active ? activeRow : undefined}
          type="button"
          role="option"
          aria-selected={i === active}
          className={i === active ? 'menu-item active' : 'menu-item'}
          onMouseEnter={() => onActive(i)}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onPick(row)}
        >
          <span className="menu-item-text">
            <span className="menu-item-label">{row.label}</span>
            {row.hint && <span className="menu-item-hint">{row.hint}</span>}
          </span>
          {row.kind === 'option' && row.selected && (
            <span className="menu-item-check" aria-hidden="true">
              ✓
            </span>
          )}
        </button>
      ))}
    </div>
  );
}

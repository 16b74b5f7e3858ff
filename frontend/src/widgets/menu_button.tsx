// A trigger button with a popover menu of rows. The menu closes on a
// pointer press outside it, on Escape, and when one of its rows is picked.

import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { useCoveringLayer } from '../store/covering';

export type MenuPlacement = 'up' | 'down' | 'right';

const CloseMenu = createContext<() => void>(() => undefined);

export interface MenuButtonProps {
  // What the trigger shows.
  trigger: ReactNode;
  // The trigger's accessible name.
  label: string;
  placement?: MenuPlacement;
  // Extra classes for the popover ("danger", "end" to align it to the
  // trigger's right edge).
  menuClass?: string;
  // The trigger's classes; the chip style unless given.
  triggerClass?: string;
  title?: string;
  disabled?: boolean;
  // Runs each time the menu opens.
  onOpen?: () => void;
  children: ReactNode;
}

export function MenuButton({
  trigger,
  label,
  placement = 'up',
  menuClass,
  triggerClass = 'chip',
  title,
  disabled,
  onOpen,
  children,
}: MenuButtonProps) {
  const [open, setOpen] = useState(false);
  const box = useRef<HTMLSpanElement>(null);
  const close = useCallback(() => setOpen(false), []);
  useCoveringLayer(open);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent | MouseEvent) => {
      if (box.current && event.target instanceof Node && box.current.contains(event.target)) return;
      setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onPointer, true);
    document.addEventListener('keydown', onKey, true);
    return () => {
      document.removeEventListener('pointerdown', onPointer, true);
      document.removeEventListener('keydown', onKey, true);
    };
  }, [open]);

  const toggle = () => {
    if (!open) onOpen?.();
    setOpen(!open);
  };

  return (
    <span className="menu-anchor" ref={box}>
      <button
        type="button"
        className={triggerClass}
        aria-label={label}
        aria-haspopup="menu"
        aria-expanded={open}
        title={title}
        disabled={disabled}
        onClick={toggle}
      >
        {trigger}
      </button>
      {open && (
        <div className={['menu', placement, menuClass].filter(Boolean).join(' ')} role="menu" aria-label={label}>
          <CloseMenu.Provider value={close}>{children}</CloseMenu.Provider>
        </div>
      )}
    </span>
  );
}

export interface MenuItemProps {
  label: ReactNode;
  hint?: ReactNode;
  selected?: boolean;
  disabled?: boolean;
  className?: string;
  onSelect?: () => void;
}

// One row of a menu: its label, an optional hint below it and a check mark
// when it is the current choice.
export function MenuItem({ label, hint, selected, disabled, className, onSelect }: MenuItemProps) {
  const close = useContext(CloseMenu);
  return (
    <button
      type="button"
      role="menuitem"
      className={className ? `menu-item ${className}` : 'menu-item'}
      disabled={disabled}
      onClick={() => {
        close();
        onSelect?.();
      }}
    >
      <span className="menu-item-text">
        <span className="menu-item-label">{label}</span>
        {hint !== undefined && hint !== null && hint !== '' && <span className="menu-item-hint">{hint}</span>}
      </span>
      {selected && (
        <span className="menu-item-check" aria-hidden="true">
          ✓
        </span>
      )}
    </button>
  );
}

export function MenuSeparator() {
  return <div className="menu-separator" role="separator" />;
}

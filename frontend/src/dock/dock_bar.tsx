// The pieces of the panes' bars: a tab with its close button, and an icon
// button whose tooltip is its name.

import type { ReactNode } from 'react';
import { CloseIcon } from '../widgets/workspace_icons';

export interface DockTabProps {
  label: string;
  tooltip?: string;
  on: boolean;
  className?: string;
  nameClass?: string;
  onSelect: () => void;
  onClose: () => void;
}

export function DockTab({ label, tooltip, on, className, nameClass, onSelect, onClose }: DockTabProps) {
  return (
    <div className={['dock-tab', className, on && 'on'].filter(Boolean).join(' ')}>
      <button
        type="button"
        role="tab"
        aria-selected={on}
        className={nameClass ? `dock-tab-name ${nameClass}` : 'dock-tab-name'}
        title={tooltip}
        onClick={onSelect}
      >
        {label}
      </button>
      <button type="button" className="dock-tab-close" aria-label={`Close ${label}`} title={`Close ${label}`} onClick={onClose}>
        <CloseIcon size={12} />
      </button>
    </div>
  );
}

export function BarButton({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button type="button" className="icon-btn" aria-label={label} title={label} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

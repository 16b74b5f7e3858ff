// One line of a settings page: a label on the left and its value on the right.

import type { ReactNode } from 'react';

export function SettingsRow({ label, children, htmlFor }: { label: ReactNode; children?: ReactNode; htmlFor?: string }) {
  return (
    <div className="settings-row">
      {htmlFor ? (
        <label className="settings-row-label" htmlFor={htmlFor}>
          {label}
        </label>
      ) : (
        <span className="settings-row-label">{label}</span>
      )}
      <span className="settings-row-value">{children}</span>
    </div>
  );
}

// A warning box of the settings pages.
export function SettingsWarning({ children, role }: { children: ReactNode; role?: string }) {
  return (
    <div className="settings-warning" role={role}>
      {children}
    </div>
  );
}

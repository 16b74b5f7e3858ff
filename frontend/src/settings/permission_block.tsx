// The permission block of a system that asks for accessibility and screen
// recording rights; shown only where computer use reports that it needs them.

import { useEffect, useState } from 'react';
import { computerMacRequest } from '../bridge/commands';
import type { MacPermissions } from '../store/types';
import { SettingsRow, SettingsWarning } from './settings_row';

const kinds = [
  ['accessibility', 'Accessibility', 'to use the mouse and keyboard'],
  ['screen', 'Screen Recording', "to see what's on the screen"],
] as const;

export function PermissionBlock({ permissions, reread }: { permissions: MacPermissions; reread: () => Promise<void> }) {
  const [asked, setAsked] = useState<Set<string>>(new Set());
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    const onFocus = () => void reread().catch(() => undefined);
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [reread]);

  const request = (kind: 'accessibility' | 'screen') => {
    setError(null);
    computerMacRequest(kind)
      .catch((e) => setError(typeof e === 'string' ? e : String(e)))
      .finally(() => {
        setAsked((old) => new Set(old).add(kind));
        void reread().catch(() => undefined);
      });
  };
  const missing = !permissions.accessibility || !permissions.screen;
  return (
    <div className="settings-block">
      {kinds.map(([kind, label, why]) => (
        <SettingsRow key={kind} label={`${label} (${why})`}>
          {permissions[kind] ? (
            'Allowed'
          ) : (
            <button type="button" className="btn primary" onClick={() => request(kind)}>
              {asked.has(kind) ? 'Open System Settings' : 'Allow'}
            </button>
          )}
        </SettingsRow>
      ))}
      {missing && (
        <p className="settings-dim">
          macOS asks before an app can see the screen or use the mouse and keyboard. Turn Brivane on in the System Settings list that
          opens.
          {asked.has('screen') && !permissions.screen && ' Screen Recording only takes effect after you quit and reopen Brivane.'}
        </p>
      )}
      {error && <SettingsWarning role="alert">{error}</SettingsWarning>}
    </div>
  );
}

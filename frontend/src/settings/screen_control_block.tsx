// The screen-control block of a Wayland desktop: the portal's permission,
// and installing the portal support when it is missing. One action at a time;
// the status is read again after each.

import { useState } from 'react';
import { computerPortalAllow, computerPortalInstall } from '../bridge/commands';
import type { PortalStatus } from '../store/types';
import { SettingsRow, SettingsWarning } from './settings_row';

type Action = 'allow' | 'install' | 'check' | null;

const messageOf = (error: unknown) => (typeof error === 'string' ? error : error instanceof Error ? error.message : String(error));

export function ScreenControlBlock({ status, reread }: { status: PortalStatus; reread: () => Promise<void> }) {
  const [running, setRunning] = useState<Action>(null);
  const [error, setError] = useState<string | null>(null);
  const [failed, setFailed] = useState<Action>(null);

  const run = (action: Exclude<Action, null>, work: () => Promise<unknown>) => {
    setRunning(action);
    setError(null);
    work()
      .then(
        () => setFailed(null),
        (e) => {
          setError(messageOf(e));
          setFailed(action);
        },
      )
      .then(() => reread().catch((e) => setError(messageOf(e))))
      .finally(() => setRunning(null));
  };
  const busy = running !== null;

  if (status.available) {
    const allowLabel =
      running === 'allow' ? 'Waiting for the system dialog…' : status.allowed || failed === 'allow' ? 'Ask again' : 'Allow screen control';
    return (
      <div className="settings-block">
        <SettingsRow label="Screen control">{status.allowed ? 'Allowed' : 'Not allowed yet'}</SettingsRow>
        {!status.allowed && (
          <p className="settings-dim">
            Your desktop asks before an app can see the screen and use the mouse and keyboard. Click below, pick your screen in the
            system dialog, and allow it. It's remembered after that.
          </p>
        )}
        <div className="settings-actions">
          <button type="button" className={status.allowed ? 'btn' : 'btn primary'} disabled={busy} onClick={() => run('allow', computerPortalAllow)}>
            {allowLabel}
          </button>
        </div>
        {running === 'allow' && (
          <p className="settings-dim">No dialog? It may be behind this window. Close it to cancel, then click Ask again.</p>
        )}
        {error && <SettingsWarning role="alert">{error}</SettingsWarning>}
      </div>
    );
  }
  const installLabel = running === 'install' ? 'Installing…' : failed === 'install' ? 'Try installing again' : 'Install';
  return (
    <div className="settings-block">
      <SettingsWarning>
        {status.reason}
        {status.install && (
          <p>
            Installs <code>{status.install}</code>. Your system will ask for your password.
          </p>
        )}
        <div className="settings-actions">
          {status.install && (
            <button type="button" className="btn primary" disabled={busy} onClick={() => run('install', computerPortalInstall)}>
              {installLabel}
            </button>
          )}
          <button type="button" className="btn" disabled={busy} onClick={() => run('check', async () => undefined)}>
            Check again
          </button>
        </div>
      </SettingsWarning>
      {error && <SettingsWarning role="alert">{error}</SettingsWarning>}
    </div>
  );
}

// The harness executable: where it is, restarting it, and using another one.

import { reportError, restartServer, setBrivanePath } from '../bridge/commands';
import { openDialog } from '../bridge/desktop';
import { useAppStore } from '../store/app_store';
import { SettingsRow } from './settings_row';

export async function useAnotherBinary(): Promise<void> {
  const chosen = await openDialog({ title: 'Locate the brivane executable', multiple: false, directory: false });
  if (typeof chosen === 'string') await setBrivanePath(chosen);
}

export function HarnessPage() {
  const server = useAppStore((s) => s.server);
  return (
    <>
      {server.state === 'ready' && (
        <>
          <SettingsRow label="Binary">
            <code className="settings-code">{server.binary}</code>
          </SettingsRow>
          <SettingsRow label="Home">
            <code className="settings-code">{server.home}</code>
          </SettingsRow>
          <SettingsRow label="Version">
            <code className="settings-code">{server.userAgent}</code>
          </SettingsRow>
        </>
      )}
      <p className="settings-dim">Restarting stops any running sessions.</p>
      <div className="settings-actions">
        <button type="button" className="btn" onClick={() => restartServer().catch(reportError)}>
          Restart harness
        </button>
        <button type="button" className="btn" onClick={() => useAnotherBinary().catch(reportError)}>
          Use another binary
        </button>
      </div>
    </>
  );
}

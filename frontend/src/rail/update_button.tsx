// The rail's update button and its dialog: checks for a new release when it
// appears and every 30 minutes, installs it and relaunches the client.

import { useEffect, useState } from 'react';
import { updaterCheck, updaterInstall, updaterRelaunch } from '../bridge/commands';
import { openExternal } from '../bridge/desktop';
import { listen } from '../bridge/native';
import { useCoveringLayer } from '../store/covering';
import { DownloadIcon } from '../widgets/icons';
import {
  doneText,
  installingFill,
  installingLine,
  offerText,
  type InstallOutcome,
  type UpdateDialog,
  type UpdateInfo,
} from './update_state';

export const updateCheckInterval = 1_800_000;

// The last installation's outcome lasts until the page reloads, so the button
// reopens on "Relaunch Brivane" even if the rail was drawn anew.
let rememberedOutcome: InstallOutcome | null = null;

export function forgetInstallOutcome(): void {
  rememberedOutcome = null;
}

function errorText(error: unknown): string {
  return typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);
}

export function UpdateButton() {
  const [info, setInfo] = useState<UpdateInfo | null>(null);
  const [dialog, setDialog] = useState<UpdateDialog>({ kind: 'closed' });

  useEffect(() => {
    let live = true;
    const check = () =>
      updaterCheck<UpdateInfo>().then(
        (next) => {
          if (live) setInfo(next);
        },
        () => undefined,
      );
    void check();
    const timer = window.setInterval(check, updateCheckInterval);
    return () => {
      live = false;
      window.clearInterval(timer);
    };
  }, []);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let live = true;
    void listen<{ downloaded: number; total: number | null }>('update-progress', (progress) => {
      setDialog((current) =>
        current.kind === 'installing' ? { kind: 'installing', downloaded: progress.downloaded, total: progress.total } : current,
      );
    }).then((unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    });
    return () => {
      live = false;
      stop?.();
    };
  }, []);

  if (!info?.available) return null;
  const label = `Update to v${info.latest}`;

  const install = () => {
    setDialog({ kind: 'installing', downloaded: 0, total: info.size });
    updaterInstall<InstallOutcome>().then(
      (outcome) => {
        rememberedOutcome = outcome === 'ready' ? 'ready' : 'installed';
        setDialog({ kind: 'done', outcome: rememberedOutcome });
      },
      (error) => setDialog({ kind: 'failed', message: errorText(error) }),
    );
  };
  const relaunch = () => {
    updaterRelaunch().catch((error) => setDialog({ kind: 'failed', message: errorText(error) }));
  };
  const download = () => {
    setDialog({ kind: 'closed' });
    if (info.url) void openExternal(info.url).catch(() => undefined);
  };
  const close = () => setDialog({ kind: 'closed' });
  const open = () => setDialog(rememberedOutcome ? { kind: 'done', outcome: rememberedOutcome } : { kind: 'offer' });

  return (
    <>
      <button type="button" className="icon-btn rail-btn update-btn" aria-label={label} title={label} onClick={open}>
        <DownloadIcon size={20} />
        <span className="update-dot" aria-hidden="true" />
      </button>
      {dialog.kind !== 'closed' && (
        <UpdateDialogView info={info} dialog={dialog} onClose={close} onInstall={install} onRelaunch={relaunch} onDownload={download} />
      )}
    </>
  );
}

interface DialogProps {
  info: UpdateInfo;
  dialog: Exclude<UpdateDialog, { kind: 'closed' }>;
  onClose: () => void;
  onInstall: () => void;
  onRelaunch: () => void;
  onDownload: () => void;
}

export function UpdateDialogView({ info, dialog, onClose, onInstall, onRelaunch, onDownload }: DialogProps) {
  useCoveringLayer(true);
  return (
    <div className="modal-backdrop">
      <div className="modal update-dialog" role="alertdialog" aria-modal="true" aria-label="Update Brivane">
        {dialog.kind === 'offer' && (
          <>
            <h2>Update to v{info.latest}</h2>
            <p>{offerText(info)}</p>
            {info.notes && <div className="update-notes">{info.notes}</div>}
            {!info.canInstall && info.reason && <p className="update-reason">{info.reason}</p>}
            <div className="modal-buttons">
              <button type="button" className="btn" onClick={onClose}>
                Later
              </button>
              {info.canInstall ? (
                <button type="button" className="btn primary" onClick={onInstall}>
                  Update
                </button>
              ) : (
                info.url && (
                  <button type="button" className="btn primary" onClick={onDownload}>
                    Download
                  </button>
                )
              )}
            </div>
          </>
        )}
        {dialog.kind === 'installing' && (
          <>
            <h2>Updating to v{info.latest}</h2>
            <p>{installingLine(dialog.downloaded, dialog.total)}</p>
            <div className="update-bar" role="progressbar" aria-label="Update progress">
              <div className="update-bar-fill" style={{ width: `${installingFill(dialog.downloaded, dialog.total)}%` }} />
            </div>
          </>
        )}
        {dialog.kind === 'done' && (
          <>
            <h2>Relaunch Brivane</h2>
            <p>{doneText(info.latest, dialog.outcome)}</p>
            <div className="modal-buttons">
              <button type="button" className="btn" onClick={onClose}>
                Later
              </button>
              <button type="button" className="btn primary" onClick={onRelaunch}>
                Relaunch
              </button>
            </div>
          </>
        )}
        {dialog.kind === 'failed' && (
          <>
            <h2>Update failed</h2>
            <p className="update-error">{dialog.message}</p>
            <div className="modal-buttons">
              <button type="button" className="btn" onClick={onClose}>
                Close
              </button>
              {info.url && (
                <button type="button" className="btn" onClick={onDownload}>
                  Download
                </button>
              )}
              {info.canInstall && (
                <button type="button" className="btn primary" onClick={onInstall}>
                  Try again
                </button>
              )}
            </div>
          </>
        )}
      </div>
    </div>
  );
}

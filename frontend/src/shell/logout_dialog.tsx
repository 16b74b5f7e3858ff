// Asks before signing out, since it also signs out the command line and
// stops whatever is running.

import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { useCoveringLayer } from '../store/covering';
import { runningJobCount } from '../store/derived';

export function logoutText(jobs: number): string {
  const base = 'This signs out the CLI on this computer too.';
  if (jobs <= 0) return base;
  return `${base} ${jobs} running ${jobs === 1 ? 'job' : 'jobs'} will stop.`;
}

export function LogoutDialog() {
  const jobs = useAppStore(runningJobCount);
  useCoveringLayer(true);
  const { setConfirmingLogout, logout } = useAppStore.getState();
  return (
    <div className="modal-backdrop">
      <div className="modal" role="alertdialog" aria-modal="true" aria-label="Log out">
        <h2>Log out of Brivane?</h2>
        <p>{logoutText(jobs)}</p>
        <div className="modal-buttons">
          <button type="button" className="btn" onClick={() => setConfirmingLogout(false)}>
            Cancel
          </button>
          <button type="button" className="btn primary" onClick={() => logout().catch(reportError)}>
            Log out
          </button>
        </div>
      </div>
    </div>
  );
}

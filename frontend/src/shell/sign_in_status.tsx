// The sign-in control: a button that starts the browser sign-in, and while
// it runs, a way to open the page again or give up.

import { accountLoginCancel, reportError } from '../bridge/commands';
import { openExternal } from '../bridge/desktop';
import { useAppStore } from '../store/app_store';
import { Spinner } from '../widgets/spinner';

export function SignInStatus() {
  const login = useAppStore((s) => s.login);
  const startLogin = useAppStore((s) => s.startLogin);
  if (login.active) {
    const url = login.url;
    return (
      <div className="sign-in-status">
        <div className="sign-in-waiting" role="status">
          <Spinner />
          Waiting for you to finish in the browser
        </div>
        <div className="gate-buttons">
          {url && (
            <button type="button" className="btn" onClick={() => openExternal(url).catch(reportError)}>
              Open sign-in page
            </button>
          )}
          <button type="button" className="btn" onClick={() => accountLoginCancel().catch(reportError)}>
            Cancel
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="sign-in-status">
      {login.error && <div className="error-line">{login.error}</div>}
      <button type="button" className="btn primary" onClick={() => startLogin().catch(reportError)}>
        Sign in with browser
      </button>
    </div>
  );
}

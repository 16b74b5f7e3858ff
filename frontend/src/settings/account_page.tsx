// Who is signed in, the plan, and signing out.

import { openExternal } from '../bridge/desktop';
import { reportError } from '../bridge/commands';
import { initials } from '../rail/formats';
import { SignInStatus } from '../shell/sign_in_status';
import { useAppStore } from '../store/app_store';
import { SettingsRow, SettingsWarning } from './settings_row';

export function AccountPage() {
  const account = useAppStore((s) => s.account);
  const authenticated = useAppStore((s) => s.authenticated);
  const setConfirmingLogout = useAppStore((s) => s.setConfirmingLogout);
  if (account?.token !== 'valid') {
    if (authenticated) {
      return <p className="settings-dim">This harness is signed in with a provider that has no Brivane account details.</p>;
    }
    return (
      <>
        <p className="settings-dim">Not signed in.</p>
        <SignInStatus />
      </>
    );
  }
  return (
    <>
      <div className="settings-profile">
        <span className="avatar settings-avatar" aria-hidden="true">
          {initials(account.name, account.email)}
        </span>
        <span className="settings-profile-text">
          <strong>{account.name || account.email}</strong>
          {account.email && <span className="settings-small settings-dim">{account.email}</span>}
        </span>
      </div>
      <SettingsRow label="Plan">{account.plan || 'Unknown'}</SettingsRow>
      <SettingsRow label="CLI access">{account.cliAccess ? 'Enabled' : 'Not on this plan'}</SettingsRow>
      {account.paymentFailed && (
        <SettingsWarning>
          Your last payment failed.{' '}
          <button type="button" className="link-btn" onClick={() => void openExternal(account.billingUrl).catch(reportError)}>
            Update billing
          </button>
        </SettingsWarning>
      )}
      <div className="settings-actions">
        <button type="button" className="btn" onClick={() => setConfirmingLogout(true)}>
          Log out
        </button>
      </div>
    </>
  );
}

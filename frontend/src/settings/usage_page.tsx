// The plan's quota, read afresh when the page opens.

import { useEffect } from 'react';
import { openExternal } from '../bridge/desktop';
import { reportError } from '../bridge/commands';
import { formatAmount, formatResetDate, quotaPercentLeft } from '../rail/formats';
import { useAppStore } from '../store/app_store';
import { SettingsRow } from './settings_row';

export function UsagePage() {
  const account = useAppStore((s) => s.account);
  useEffect(() => {
    useAppStore.getState().refreshAccount().catch(reportError);
  }, []);
  const quota = account?.quota;
  if (!account || !quota) return <p className="settings-dim">No usage data for this account.</p>;
  const percent = quotaPercentLeft(quota);
  const resets = formatResetDate(quota.resetAt);
  return (
    <>
      <div className="settings-usage-head">
        <span>{account.plan ? `${account.plan} plan` : 'Your plan'}</span>
        <span>{percent}% left</span>
      </div>
      <div className="settings-meter" role="progressbar" aria-label="Quota left" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div className={percent <= 10 ? 'settings-meter-fill low' : 'settings-meter-fill'} style={{ width: `${percent}%` }} />
      </div>
      <SettingsRow label="Used">{formatAmount(quota.unit, quota.used)}</SettingsRow>
      <SettingsRow label="Remaining">{formatAmount(quota.unit, quota.remaining)}</SettingsRow>
      <SettingsRow label="Limit">{formatAmount(quota.unit, quota.limit)}</SettingsRow>
      {resets && <SettingsRow label="Resets">{resets}</SettingsRow>}
      <div className="settings-actions">
        <button type="button" className="btn" onClick={() => void openExternal(account.billingUrl).catch(reportError)}>
          Manage usage
        </button>
      </div>
    </>
  );
}

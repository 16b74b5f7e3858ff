// The rail's usage ring: how much of the plan's quota is left, with a popover
// of the figures that re-reads the account each time it opens.

import { openExternal } from '../bridge/desktop';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { MenuButton, MenuItem, MenuSeparator } from '../widgets/menu_button';
import { formatAmount, formatResetDate, quotaPercentLeft } from './formats';

const radius = 9;
const circumference = 2 * Math.PI * radius;

export function UsageRing({ percent }: { percent: number }) {
  const low = percent <= 10;
  return (
    <svg width={20} height={20} viewBox="0 0 24 24" aria-hidden="true">
      <circle cx={12} cy={12} r={radius} fill="none" stroke="var(--line-strong)" strokeWidth={3} />
      <circle
        className={low ? 'usage-arc low' : 'usage-arc'}
        cx={12}
        cy={12}
        r={radius}
        fill="none"
        stroke={low ? 'var(--red-bright)' : 'var(--text-2)'}
        strokeWidth={3}
        strokeDasharray={`${(circumference * percent) / 100} ${circumference}`}
        transform="rotate(-90 12 12)"
      />
    </svg>
  );
}

// "Usage source: Your Pro plan", or "Your plan" when the plan is not known.
export function usageSource(plan: string | null | undefined): string {
  return plan ? `Usage source: Your ${plan} plan` : 'Usage source: Your plan';
}

export function UsagePopover() {
  const account = useAppStore((s) => s.account);
  const refreshAccount = useAppStore((s) => s.refreshAccount);
  const quota = account?.quota;
  if (!account || !quota) return null;
  const percent = quotaPercentLeft(quota);
  const resets = formatResetDate(quota.resetAt);
  const rows: [string, string][] = [
    ['Plan quota', `${percent}% left`],
    ['Remaining', formatAmount(quota.unit, quota.remaining)],
    ['Limit', formatAmount(quota.unit, quota.limit)],
  ];
  if (resets) rows.push(['Resets', resets]);
  return (
    <MenuButton
      trigger={<UsageRing percent={percent} />}
      label={`Usage, ${percent}% left`}
      title={`Usage, ${percent}% left`}
      placement="right"
      triggerClass="icon-btn rail-btn"
      menuClass="usage-popover"
      onOpen={() => void refreshAccount().catch(() => undefined)}
    >
      <div className="usage-source">{usageSource(account.plan)}</div>
      <MenuSeparator />
      {rows.map(([label, value]) => (
        <div className="usage-row" key={label}>
          <span>{label}</span>
          <span className="usage-value">{value}</span>
        </div>
      ))}
      <MenuSeparator />
      <MenuItem label="Manage usage" onSelect={() => void openExternal(account.billingUrl).catch(reportError)} />
    </MenuButton>
  );
}

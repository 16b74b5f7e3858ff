// The narrow strip of the main places on the left edge.

import type { ReactNode } from 'react';
import { useAppStore } from '../store/app_store';
import type { View } from '../store/types';
import { ClockIcon, HomeIcon, SquaresIcon } from '../widgets/icons';
import { UpdateButton, UsagePopover, UserMenu } from './screens';

function RailButton({ label, on, badge, onClick, children }: { label: string; on: boolean; badge?: number; onClick: () => void; children: ReactNode }) {
  return (
    <button type="button" className={on ? 'icon-btn rail-btn on' : 'icon-btn rail-btn'} aria-label={label} title={label} aria-current={on ? 'page' : undefined} onClick={onClick}>
      {children}
      {badge !== undefined && badge > 0 && <span className="rail-badge">{badge}</span>}
    </button>
  );
}

const home: View = { kind: 'home' };

export function Rail() {
  const kind = useAppStore((s) => s.view.kind);
  const active = useAppStore((s) => s.automations.filter((a) => a.status === 'ACTIVE').length);
  const navigate = useAppStore((s) => s.navigate);
  return (
    <nav className="rail" aria-label="Primary">
      <RailButton label="Home" on={kind === 'home' || kind === 'thread'} onClick={() => navigate(home)}>
        <HomeIcon size={20} />
      </RailButton>
      <RailButton label="Scheduled" on={kind === 'scheduled'} badge={active} onClick={() => navigate({ kind: 'scheduled' })}>
        <ClockIcon size={20} />
      </RailButton>
      <RailButton label="Customize" on={kind === 'customize'} onClick={() => navigate({ kind: 'customize', page: 'plugins' })}>
        <SquaresIcon size={20} />
      </RailButton>
      <div className="rail-spacer" />
      <UpdateButton />
      <UsagePopover />
      <UserMenu />
    </nav>
  );
}

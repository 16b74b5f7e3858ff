// The right-hand panel that follows the agent's work without scrolling the
// chat: the open chat's activity, its changes and the project's working
// tree, and everything that is running.

import { useAppStore } from '../store/app_store';
import { runningJobCount } from '../store/derived';
import { ActivityTab } from './activity_tab';
import { ChangesTab } from './changes_tab';
import { JobsTab } from './jobs_tab';
import './activity.css';

const tabs = [
  { id: 'activity', label: 'Activity' },
  { id: 'changes', label: 'Changes' },
  { id: 'jobs', label: 'Jobs' },
] as const;

function TabContent({ tab }: { tab: string }) {
  switch (tab) {
    case 'changes':
      return <ChangesTab />;
    case 'jobs':
      return <JobsTab />;
    default:
      return <ActivityTab />;
  }
}

export function ActivityPanel() {
  const current = useAppStore((s) => s.panelTab);
  const jobs = useAppStore(runningJobCount);
  const openPanel = useAppStore((s) => s.openPanel);
  return (
    <aside className="panel" aria-label="Activity panel">
      <div className="panel-tabs" role="tablist">
        {tabs.map((t) => (
          <button
            key={t.id}
            type="button"
            role="tab"
            aria-selected={current === t.id}
            className={current === t.id ? 'panel-tab on' : 'panel-tab'}
            onClick={() => openPanel(t.id)}
          >
            {t.label}
            {t.id === 'jobs' && jobs > 0 && <span className="panel-count">{jobs}</span>}
          </button>
        ))}
      </div>
      <div className="panel-body">
        <TabContent key={current} tab={current} />
      </div>
    </aside>
  );
}

// The Scheduled screen: the automations the native scheduler runs, newest
// first, and the editor that creates and changes them. The list is the
// store's copy of `automation_list`, re-read on "automations-changed".

import { useState } from 'react';
import { appStore, useAppStore } from '../store/app_store';
import type { Automation } from '../store/types';
import { ClockIcon, PlusIcon } from '../widgets/icons';
import { newAutomationRecord } from './records';
import { ScheduleCard } from './schedule_card';
import { ScheduleEditor } from './schedule_editor';
import '../widgets/screen.css';
import './scheduled.css';

export function ScheduledScreen() {
  const automations = useAppStore((s) => s.automations);
  const [editing, setEditing] = useState<Automation | null>(null);

  const openNew = () => {
    const { model, effort, project } = appStore.getState();
    setEditing(newAutomationRecord(model, effort, project));
  };

  return (
    <div className="main-view screen-scroll">
      <div className="screen-column scheduled">
        <header className="screen-head">
          <div>
            <h1>Scheduled</h1>
            <p>Recurring runs of the harness. They fire while this app is open; times missed while it is closed are skipped.</p>
          </div>
          <button type="button" className="btn primary" onClick={openNew}>
            <PlusIcon size={16} />
            New schedule
          </button>
        </header>
        {automations.length === 0 ? (
          <div className="screen-empty">
            <ClockIcon size={32} />
            <h2>No schedules yet</h2>
            <p>Set one up to run recon, audits or reports on a timer.</p>
          </div>
        ) : (
          <div className="schedule-list">
            {automations.map((a) => (
              <ScheduleCard key={a.id} automation={a} onEdit={() => setEditing(a)} />
            ))}
          </div>
        )}
      </div>
      {editing && <ScheduleEditor initial={editing} onClose={() => setEditing(null)} />}
    </div>
  );
}

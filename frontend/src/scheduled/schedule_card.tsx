// One automation in the Scheduled list: what it runs and when, its actions,
// and its recent runs. Every action goes to the native side; the card shows
// the result once "automations-changed" has re-read the list.

import { useState } from 'react';
import { automationDelete, automationRunNow, automationSetStatus, reportError } from '../bridge/commands';
import { formatDuration } from '../chat/formats';
import { accessModeInfo } from '../composer/access_modes';
import { baseName } from '../lib/paths';
import { useAppStore } from '../store/app_store';
import type { AutomationView, Run } from '../store/types';
import { formatDateTime } from '../widgets/format';
import { Spinner } from '../widgets/spinner';
import { StatusDot, type StatusTone } from '../widgets/status_dot';
import { TrashIcon } from './icons';
import { runStatusLabel } from './records';
import { describeRule } from './rule';

const tones: Record<string, StatusTone> = { completed: 'ok', failed: 'bad', interrupted: 'warn' };

function RunRow({ run }: { run: Run }) {
  const navigate = useAppStore((s) => s.navigate);
  const threadId = run.threadId;
  return (
    <li className="run-row">
      <button
        type="button"
        className="run-row-open"
        disabled={threadId === null}
        onClick={() => threadId !== null && navigate({ kind: 'thread', id: threadId })}
      >
        {run.status === 'running' ? <Spinner /> : <StatusDot tone={tones[run.status] ?? 'idle'} />}
        <span className="run-row-status">{runStatusLabel(run.status)}</span>
        <span className="run-row-when">{formatDateTime(run.startedAt)}</span>
        <span className="run-row-trigger">{run.trigger === 'manual' ? 'manual' : 'scheduled'}</span>
        {run.finishedAt !== null && (
          <span className="run-row-duration">{formatDuration(run.finishedAt - run.startedAt)}</span>
        )}
      </button>
      {run.error !== null && run.error !== '' && <div className="run-row-error selectable">{run.error}</div>}
    </li>
  );
}

function Facts({ automation }: { automation: AutomationView }) {
  const folder = automation.cwds[0];
  const facts = [
    <span key="rule">{describeRule(automation.rrule)}</span>,
    ...(folder && folder !== '~' ? [<span key="cwd" title={folder}>{baseName(folder)}</span>] : []),
    <span key="access">{accessModeInfo(automation.access).label}</span>,
    ...(automation.model ? [<span key="model">{automation.model}</span>] : []),
  ];
  return <div className="schedule-facts">{facts}</div>;
}

function Foot({ automation }: { automation: AutomationView }) {
  const lastDone = automation.runs.find((r) => r.status !== 'running');
  let next: string;
  if (automation.status !== 'ACTIVE') next = 'Paused';
  else if (automation.nextRunAt !== null) next = `Next run ${formatDateTime(automation.nextRunAt)}`;
  else next = 'No upcoming run';
  return (
    <>
      <span className="schedule-next">{next}</span>
      {lastDone && (
        <span className="schedule-last">
          {`Last run ${runStatusLabel(lastDone.status).toLowerCase()} ${formatDateTime(lastDone.startedAt)}`}
        </span>
      )}
    </>
  );
}

export function ScheduleCard({ automation, onEdit }: { automation: AutomationView; onEdit: () => void }) {
  const [showRuns, setShowRuns] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const { id, runs } = automation;
  const paused = automation.status !== 'ACTIVE';
  const running = runs.some((r) => r.status === 'running');
  const count = runs.length;

  return (
    <article className={paused ? 'schedule-card paused' : 'schedule-card'} aria-label={automation.name}>
      <div className="schedule-head">
        <div className="schedule-title">
          <h3 className="schedule-name">{automation.name}</h3>
          <Facts automation={automation} />
        </div>
        <div className="schedule-actions">
          <button type="button" className="btn" disabled={running} onClick={() => automationRunNow(id).catch(reportError)}>
            {running ? 'Running' : 'Run now'}
          </button>
          <button
            type="button"
            className="btn"
            onClick={() => automationSetStatus(id, paused ? 'ACTIVE' : 'PAUSED').catch(reportError)}
          >
            {paused ? 'Resume' : 'Pause'}
          </button>
          <button type="button" className="btn" onClick={onEdit}>
            Edit
          </button>
          {confirming ? (
            <>
              <button type="button" className="btn danger" onClick={() => automationDelete(id).catch(reportError)}>
                Delete
              </button>
              <button type="button" className="btn" onClick={() => setConfirming(false)}>
                Keep
              </button>
            </>
          ) : (
            <button type="button" className="icon-btn" aria-label="Delete" title="Delete" onClick={() => setConfirming(true)}>
              <TrashIcon size={16} />
            </button>
          )}
        </div>
      </div>
      <p className="schedule-prompt">{automation.prompt}</p>
      <div className="schedule-foot">
        <Foot automation={automation} />
        {count > 0 && (
          <button type="button" className="link-btn schedule-runs-toggle" onClick={() => setShowRuns(!showRuns)}>
            {showRuns ? 'Hide runs' : `${count} ${count === 1 ? 'run' : 'runs'}`}
          </button>
        )}
      </div>
      {showRuns && count > 0 && (
        <ul className="run-list" aria-label="Runs">
          {runs.map((run) => (
            <RunRow key={run.id} run={run} />
          ))}
        </ul>
      )}
    </article>
  );
}

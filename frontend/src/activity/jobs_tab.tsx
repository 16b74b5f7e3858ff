// Everything that is running: chats, subagents, the harness's background
// terminals, automation runs and the next scheduled ones.

import { useMemo } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { harnessCall, reportError } from '../bridge/commands';
import { formatDuration, itemLabel } from '../chat';
import { useAppStore } from '../store/app_store';
import { chatTitle, runningTurn } from '../store/derived';
import type { ThreadRecord } from '../store/types';
import { Spinner, StatusDot, formatDateTime, useNow } from '../widgets';
import { StopIcon } from '../widgets/workspace_icons';
import { itemStatus } from './changes';
import { jobLists, terminalLine, type BackgroundTerminal, type ScheduledRun } from './jobs';
import { PanelEmpty } from './panel_empty';

function StopButton({ label, onStop }: { label: string; onStop: () => Promise<void> }) {
  return (
    <button
      type="button"
      className="icon-btn job-stop"
      aria-label={label}
      title="Stop"
      onClick={() => onStop().catch(reportError)}
    >
      <StopIcon size={14} />
    </button>
  );
}

// The elapsed time of a running turn; mounted only while the tab shows it,
// so it ticks only then.
function Elapsed({ startedAt }: { startedAt: number }) {
  const now = useNow(1000);
  return <span className="job-elapsed">{formatDuration(now - startedAt * 1000)}</span>;
}

function SessionRow({ thread }: { thread: ThreadRecord }) {
  const state = useAppStore((s) => s.states[thread.id]);
  const { navigate, interrupt } = useAppStore.getState();
  const waiting = thread.status?.type === 'active' && (thread.status.activeFlags?.length ?? 0) > 0;
  const turn = runningTurn(state);
  let second = 'Working';
  if (waiting) second = 'Waiting for you';
  else if (turn) {
    const last = [...turn.items].reverse().find((i) => itemStatus(i) === 'inProgress');
    if (last) second = itemLabel(last);
  }
  return (
    <li className="job-row">
      <button type="button" className="job-main" onClick={() => navigate({ kind: 'thread', id: thread.id })}>
        <span className="job-line">
          {waiting ? <StatusDot tone="warn" /> : <Spinner />}
          <span className="job-title">{chatTitle(thread)}</span>
        </span>
        <span className="job-sub">{second}</span>
      </button>
      {turn && typeof turn.startedAt === 'number' && <Elapsed startedAt={turn.startedAt} />}
      {turn && <StopButton label="Stop" onStop={() => interrupt(thread.id)} />}
    </li>
  );
}

function SubagentRow({ thread }: { thread: ThreadRecord }) {
  const navigate = useAppStore((s) => s.navigate);
  const type = thread.status?.type ?? '';
  const name = [thread.agentNickname, thread.agentRole].find((v) => typeof v === 'string' && v !== '');
  return (
    <li className="job-row">
      <button type="button" className="job-main" onClick={() => navigate({ kind: 'thread', id: thread.id })}>
        <span className="job-line">
          {type === 'active' ? <Spinner /> : <StatusDot tone="idle" />}
          <span className="job-title">{(name as string | undefined) ?? chatTitle(thread)}</span>
        </span>
        <span className="job-sub">{type}</span>
      </button>
    </li>
  );
}

async function terminate(t: BackgroundTerminal): Promise<void> {
  await harnessCall('thread/backgroundTerminals/terminate', { threadId: t.threadId, processId: t.processId });
  await useAppStore.getState().refreshTerminals();
}

function TerminalRow({ terminal }: { terminal: BackgroundTerminal }) {
  const navigate = useAppStore((s) => s.navigate);
  return (
    <li className="job-row">
      <button type="button" className="job-main" onClick={() => navigate({ kind: 'thread', id: terminal.threadId })}>
        <span className="job-line mono">
          <Spinner />
          <span className="job-title" title={terminal.command}>
            {terminal.command}
          </span>
        </span>
        <span className="job-sub">{terminalLine(terminal)}</span>
      </button>
      <StopButton label="Stop terminal" onStop={() => terminate(terminal)} />
    </li>
  );
}

function RunRow({ entry }: { entry: ScheduledRun }) {
  const navigate = useAppStore((s) => s.navigate);
  const threadId = entry.run.threadId;
  return (
    <li className="job-row">
      <button
        type="button"
        className="job-main"
        disabled={!threadId}
        onClick={() => threadId && navigate({ kind: 'thread', id: threadId })}
      >
        <span className="job-line">
          <Spinner />
          <span className="job-title">{entry.automation.name}</span>
        </span>
        <span className="job-sub">Started {formatDateTime(entry.run.startedAt)}</span>
      </button>
    </li>
  );
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <section className="panel-section">
      <h3>{title}</h3>
      <ul className="job-rows">{children}</ul>
    </section>
  );
}

export function JobsTab() {
  const { threads, terminals, automations } = useAppStore(
    useShallow((s) => ({ threads: s.threads, terminals: s.terminals, automations: s.automations })),
  );
  const navigate = useAppStore((s) => s.navigate);
  const lists = useMemo(() => jobLists(threads, terminals, automations), [threads, terminals, automations]);
  const idle =
    lists.sessions.length === 0 && lists.subagents.length === 0 && lists.terminals.length === 0 && lists.runs.length === 0;
  return (
    <div className="panel-tab-body">
      {idle && <PanelEmpty>Nothing is running.</PanelEmpty>}
      {lists.sessions.length > 0 && (
        <Section title={`Sessions (${lists.sessions.length})`}>
          {lists.sessions.map((t) => (
            <SessionRow key={t.id} thread={t} />
          ))}
        </Section>
      )}
      {lists.subagents.length > 0 && (
        <Section title={`Subagents (${lists.subagents.length})`}>
          {lists.subagents.map((t) => (
            <SubagentRow key={t.id} thread={t} />
          ))}
        </Section>
      )}
      {lists.terminals.length > 0 && (
        <Section title={`Background terminals (${lists.terminals.length})`}>
          {lists.terminals.map((t) => (
            <TerminalRow key={`${t.threadId}:${t.processId}`} terminal={t} />
          ))}
        </Section>
      )}
      {lists.runs.length > 0 && (
        <Section title={`Scheduled runs (${lists.runs.length})`}>
          {lists.runs.map((r) => (
            <RunRow key={r.run.id} entry={r} />
          ))}
        </Section>
      )}
      {lists.upNext.length > 0 && (
        <Section title="Up next">
          {lists.upNext.map((a) => (
            <li key={a.id} className="job-row">
              <button type="button" className="job-main" onClick={() => navigate({ kind: 'scheduled' })}>
                <span className="job-line">
                  <span className="job-title">{a.name}</span>
                </span>
                <span className="job-sub">{formatDateTime(a.nextRunAt as number)}</span>
              </button>
            </li>
          ))}
        </Section>
      )}
    </div>
  );
}

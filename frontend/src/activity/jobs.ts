// The Jobs tab's lists, derived from the store.

import type { AutomationView, Obj, Run, ThreadRecord } from '../store/types';

export interface BackgroundTerminal {
  threadId: string;
  processId: string;
  command: string;
  osPid: number | null;
  cpuPercent: number | null;
  rssKb: number | null;
}

export interface ScheduledRun {
  automation: AutomationView;
  run: Run;
}

export interface JobLists {
  sessions: ThreadRecord[];
  subagents: ThreadRecord[];
  terminals: BackgroundTerminal[];
  runs: ScheduledRun[];
  upNext: AutomationView[];
}

export const upNextLimit = 4;

const numberOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function jobLists(
  threads: Record<string, ThreadRecord>,
  terminals: Record<string, Obj[]>,
  automations: AutomationView[],
): JobLists {
  const all = Object.values(threads);
  return {
    sessions: all.filter((t) => t.status?.type === 'active' && !t.parentThreadId),
    subagents: all.filter((t) => !!t.parentThreadId && t.status?.type !== 'notLoaded'),
    terminals: Object.entries(terminals).flatMap(([threadId, list]) =>
      list.map((t) => ({
        threadId,
        processId: String(t.processId ?? ''),
        command: typeof t.command === 'string' ? t.command : String(t.command ?? ''),
        osPid: numberOrNull(t.osPid),
        cpuPercent: numberOrNull(t.cpuPercent),
        rssKb: numberOrNull(t.rssKb),
      })),
    ),
    runs: automations.flatMap((automation) =>
      (automation.runs ?? []).filter((run) => run.status === 'running').map((run) => ({ automation, run })),
    ),
    upNext: automations
      .filter((a) => typeof a.nextRunAt === 'number')
      .sort((a, b) => (a.nextRunAt as number) - (b.nextRunAt as number))
      .slice(0, upNextLimit),
  };
}

// "pid 4242 · 13% cpu · 200 MB", with only the parts the harness knows.
export function terminalLine(t: Pick<BackgroundTerminal, 'osPid' | 'cpuPercent' | 'rssKb'>): string {
  const parts: string[] = [];
  if (t.osPid !== null) parts.push(`pid ${t.osPid}`);
  if (t.cpuPercent !== null) parts.push(`${Math.round(t.cpuPercent)}% cpu`);
  if (t.rssKb !== null) parts.push(`${Math.round(t.rssKb / 1024)} MB`);
  return parts.join(' · ');
}

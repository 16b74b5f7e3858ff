// Harness notifications: batched into one drain per 16 ms window, then
// applied in arrival order. Streaming deltas come far faster than a screen
// can draw, so a burst becomes one store update per window.

import { reportError } from '../bridge/commands';
import { appStore } from './app_store';
import { emptyThreadState, reduceThread } from './reduce_thread';
import { computerStartupOf, tables } from './tables';
import type { Obj } from './types';

export const accountRefreshIntervalMs = 60000;
export const drainDelayMs = 16;

export function applyNotification(method: string, rawParams: unknown): void {
  const params: Obj = rawParams && typeof rawParams === 'object' ? (rawParams as Obj) : {};
  const s = appStore.getState();
  const set = appStore.setState;

  switch (method) {
    case 'thread/started': {
      const thread: Obj | undefined = params.thread;
      if (!thread || typeof thread.id !== 'string') return;
      const { turns: _turns, ...record } = thread;
      const old = s.threads[thread.id];
      const preview =
        typeof record.preview === 'string' && record.preview !== '' ? record.preview : (old?.preview ?? '');
      set({ threads: { ...s.threads, [thread.id]: { ...old, ...record, id: thread.id, preview, turns: [] } } });
      return;
    }
    case 'thread/status/changed': {
      const old = s.threads[params.threadId];
      if (!old || old.status === params.status) return;
      set({ threads: { ...s.threads, [params.threadId]: { ...old, status: params.status } } });
      return;
    }
    case 'thread/name/updated': {
      const old = s.threads[params.threadId];
      if (!old) return;
      const name = params.threadName ?? params.name ?? null;
      if (old.name === name) return;
      set({ threads: { ...s.threads, [params.threadId]: { ...old, name } } });
      return;
    }
    case 'serverRequest/resolved': {
      const requests = s.requests.filter((r) => r.id !== params.requestId);
      if (requests.length !== s.requests.length) set({ requests });
      return;
    }
    case 'account/updated':
      set({ authenticated: typeof params.authMode === 'string' ? params.authMode !== '' : params.authMode != null });
      return;
    case 'turn/completed': {
      s.refreshThreads().catch(() => undefined);
      const now = Date.now();
      set({ lastOutcome: { status: params.turn?.status, at: now, threadId: params.threadId } });
      if (now - tables.lastAccountRefresh > accountRefreshIntervalMs) {
        tables.lastAccountRefresh = now;
        s.refreshAccount().catch(() => undefined);
      }
      break;
    }
    case 'mcpServer/startupStatus/updated':
      if (params.name === 'computer' && typeof params.threadId === 'string') {
        tables.computerStartup.set(params.threadId, computerStartupOf(params.status));
      }
      return;
    case 'mcpServer/oauthLogin/completed':
      // Only a failed sign-in has something to say.
      set(
        params.success === false
          ? { mcpLoginAt: Date.now(), error: params.error || 'MCP sign-in failed.' }
          : { mcpLoginAt: Date.now() },
      );
      return;
    case 'error':
      if (params.willRetry !== true && typeof params.error?.message === 'string') set({ error: params.error.message });
      return;
    default:
      break;
  }

  const threadId = params.threadId;
  if (typeof threadId !== 'string') return;
  if (method === 'item/started' && params.item?.type === 'mcpToolCall' && params.item?.server === 'computer') {
    s.handOffComputer(threadId, params.turnId).catch(reportError);
  }
  appStore.setState((cur) => {
    const base = cur.states[threadId] ?? emptyThreadState();
    const next = reduceThread(base, method, params);
    // Returning the state itself tells no subscriber anything.
    if (next === base) return cur;
    return { states: { ...cur.states, [threadId]: next } };
  });
}

export interface Scheduler {
  schedule(fn: () => void, ms: number): void;
}

const timers: Scheduler = { schedule: (fn, ms) => void setTimeout(fn, ms) };

export class NotificationQueue {
  private pending: { method: string; params: unknown }[] = [];
  private scheduled = false;

  constructor(
    private readonly apply: (method: string, params: unknown) => void = applyNotification,
    private readonly scheduler: Scheduler = timers,
  ) {}

  push(payload: { method: string; params: unknown }): void {
    this.pending.push(payload);
    if (this.scheduled) return;
    this.scheduled = true;
    this.scheduler.schedule(() => this.drain(), drainDelayMs);
  }

  drain(): void {
    const batch = this.pending;
    this.pending = [];
    this.scheduled = false;
    for (const n of batch) {
      try {
        this.apply(n.method, n.params);
      } catch (e) {
        // One malformed notification must not lose the rest of the batch.
        console.error(`applying ${n.method}:`, e);
      }
    }
  }
}

export const notificationQueue = new NotificationQueue();

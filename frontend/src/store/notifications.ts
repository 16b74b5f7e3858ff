// Harness notifications: batched into one drain for each batch of events
// the page is handed (about ten a second in a flood), then applied in arrival
// order. Streaming deltas come far faster than a screen can draw, so a burst
// becomes one store update per frame at most.

import { reportError } from '../bridge/commands';
import { eventsWaiting } from '../bridge/native';
import { appStore } from './app_store';
import { emptyThreadState, reduceThread } from './reduce_thread';
import { computerStartupOf, tables } from './tables';
import type { AppState } from './state';
import type { Obj } from './types';

export const accountRefreshIntervalMs = 60000;

export interface HarnessNotification {
  method: string;
  params: unknown;
}

// A drain's working copy of the store. Notifications read and change this
// copy; the store takes the outcome in one update, so subscribers wake once
// per drain instead of once per streaming delta. The actions a notification
// starts wait until then, in order, so they never see a half-applied drain
// nor have their own updates overwritten by it.
class Draft {
  readonly state: AppState;
  private readonly effects: (() => void)[] = [];

  constructor(private readonly base: AppState) {
    this.state = { ...base };
  }

  set(partial: Partial<AppState>): void {
    Object.assign(this.state, partial);
  }

  later(effect: () => void): void {
    this.effects.push(effect);
  }

  // Hands the store only the fields whose identity changed; a drain that
  // changed nothing leaves the store's state the very same object.
  commit(): void {
    const changed: Partial<AppState> = {};
    let any = false;
    for (const key of Object.keys(this.state) as (keyof AppState)[]) {
      if (this.state[key] === this.base[key]) continue;
      Object.assign(changed, { [key]: this.state[key] });
      any = true;
    }
    if (any) appStore.setState(changed);
    for (const effect of this.effects) {
      try {
        effect();
      } catch (e) {
        console.error('starting a notification action:', e);
      }
    }
  }
}

function applyTo(draft: Draft, method: string, rawParams: unknown): void {
  const params: Obj = rawParams && typeof rawParams === 'object' ? (rawParams as Obj) : {};
  const s = draft.state;
  const set = (partial: Partial<AppState>) => draft.set(partial);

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
      const { refreshThreads, refreshAccount } = s;
      draft.later(() => void refreshThreads().catch(() => undefined));
      const now = Date.now();
      set({ lastOutcome: { status: params.turn?.status, at: now, threadId: params.threadId } });
      // Taken at once, so a second completion in the same drain does not
      // refresh the account again.
      if (now - tables.lastAccountRefresh > accountRefreshIntervalMs) {
        tables.lastAccountRefresh = now;
        draft.later(() => void refreshAccount().catch(() => undefined));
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
    const { handOffComputer } = s;
    const turnId = params.turnId;
    draft.later(() => void handOffComputer(threadId, turnId).catch(reportError));
  }
  const base = s.states[threadId] ?? emptyThreadState();
  const next = reduceThread(base, method, params);
  if (next !== base) set({ states: { ...s.states, [threadId]: next } });
}

// The streaming deltas that append text to one field of an item.
const appendingDeltas = new Set([
  'item/agentMessage/delta',
  'item/plan/delta',
  'item/commandExecution/outputDelta',
  'item/reasoning/summaryTextDelta',
  'item/reasoning/textDelta',
]);

function appending(n: HarnessNotification): Obj | null {
  const p = n.params as Obj | null;
  if (!appendingDeltas.has(n.method) || !p || typeof p !== 'object') return null;
  return typeof p.delta === 'string' && typeof p.turnId === 'string' ? p : null;
}

// Whether `b` appends right where `a` does: then the two append as one
// delta of their joined text.
function samePlace(a: HarnessNotification, p: Obj, b: HarnessNotification): boolean {
  const q = appending(b);
  return (
    q !== null &&
    a.method === b.method &&
    p.threadId === q.threadId &&
    p.turnId === q.turnId &&
    p.itemId === q.itemId &&
    p.summaryIndex === q.summaryIndex &&
    p.contentIndex === q.contentIndex
  );
}

// A drain's notifications with each run of deltas to the same place joined
// into one: a stream's drain holds hundreds of deltas to one item, and each
// applied alone copies the item, its turn and its thread's state again.
export function joinDeltas(batch: readonly HarnessNotification[]): HarnessNotification[] {
  const joined: HarnessNotification[] = [];
  let i = 0;
  while (i < batch.length) {
    const first = batch[i];
    const p = appending(first);
    let end = i + 1;
    if (p !== null) {
      while (end < batch.length && samePlace(first, p, batch[end])) end++;
    }
    if (p === null || end - i === 1) {
      joined.push(first);
    } else {
      let delta = '';
      for (let k = i; k < end; k++) delta += (batch[k].params as Obj).delta;
      joined.push({ method: first.method, params: { ...p, delta } });
    }
    i = end;
  }
  return joined;
}

// Applies a drain's notifications in arrival order with one store update.
export function applyNotifications(batch: readonly HarnessNotification[]): void {
  const draft = new Draft(appStore.getState());
  for (const n of joinDeltas(batch)) {
    try {
      applyTo(draft, n.method, n.params);
    } catch (e) {
      // One malformed notification must not lose the rest of the batch.
      console.error(`applying ${n.method}:`, e);
    }
  }
  draft.commit();
}

export function applyNotification(method: string, params: unknown): void {
  applyNotifications([{ method, params }]);
}

// The queue drains once the listeners of the batch that brought its
// notifications are done, before the page draws again: native code hands
// the page at most one batch of events per frame, so a stream's deltas
// become one store update per frame, and that frame draws them instead of
// the next one.
export type Schedule = (drain: () => void) => void;

export const afterDelivery: Schedule = (drain) => queueMicrotask(drain);

// In a flood, a drain waits for the batches behind it while more are on
// their way and the drain before it was this recent: the page then draws a
// flood about ten times a second, not every batch. Drawing a stream's frame
// costs about as much as running its batch (the followed column is painted
// anew each time), and the first batch of a stream and the last are drawn
// at once.
export const floodGapMs = 100;
// How long held notifications wait for a batch that does not come.
export const holdLimitMs = 250;

export class NotificationQueue {
  private pending: HarnessNotification[] = [];
  private scheduled = false;
  // Held for the batches behind, with the timer that stops waiting for them.
  private holding: ReturnType<typeof setTimeout> | null = null;
  // When notifications last arrived and were last applied (performance.now()).
  private arrivedAt = -Infinity;
  private drainedAt = -Infinity;
  // Set while a drain applies its notifications and until the microtasks
  // queued meanwhile have run, the store's subscribers rendering among them.
  private draining = false;

  constructor(
    private readonly apply: (batch: readonly HarnessNotification[]) => void = applyNotifications,
    private readonly schedule: Schedule = afterDelivery,
    private readonly waiting: () => boolean = eventsWaiting,
  ) {}

  // Whether notifications arrived after `time`, or wait to be applied with
  // the batches of a flood still on their way.
  arrivedAfter(time: number): boolean {
    return this.arrivedAt > time || this.holding !== null;
  }

  push(payload: HarnessNotification): void {
    this.pending.push(payload);
    if (this.scheduled) return;
    this.scheduled = true;
    this.schedule(() => this.settle());
  }

  private drain(): void {
    if (this.holding !== null) clearTimeout(this.holding);
    this.holding = null;
    this.drainedAt = performance.now();
    const batch = this.pending;
    this.pending = [];
    this.draining = true;
    try {
      this.apply(batch);
    } finally {
      queueMicrotask(() => {
        this.draining = false;
      });
    }
  }

  // Whether what renders now is what a drain just applied: text streaming in
  // rather than a chat's history read at once.
  isDraining(): boolean {
    return this.draining;
  }

  private settle(): void {
    this.scheduled = false;
    const now = performance.now();
    this.arrivedAt = now;
    if (now - this.drainedAt < floodGapMs && this.waiting()) {
      this.holding ??= setTimeout(() => this.drain(), holdLimitMs);
      return;
    }
    this.drain();
  }
}

export const notificationQueue = new NotificationQueue();

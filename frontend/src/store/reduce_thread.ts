// Applies one harness notification to a thread's chat state.
//
// Streaming deltas arrive many times a second and screens select turns and
// items by identity, so every step copies only the records on the path it
// changes and hands back the very same object when nothing changed.

import { newId } from '../lib/ids';
import type { Item, Obj, PendingUser, ThreadState, Turn } from './types';

export const knownItemTypes = new Set([
  'userMessage',
  'agentMessage',
  'plan',
  'reasoning',
  'commandExecution',
  'fileChange',
  'mcpToolCall',
  'dynamicToolCall',
  'collabAgentToolCall',
  'webSearch',
  'imageView',
  'sleep',
  'enteredReviewMode',
  'exitedReviewMode',
  'contextCompaction',
]);

export function emptyThreadState(): ThreadState {
  return { turns: [], plan: null, usage: null, pendingUser: [], hydrated: false };
}

// Items of kinds the page does not know keep only what the timeline needs to
// show a neutral row, so an unexpected shape can never break a renderer.
export function normalizeItem(item: Obj): Item {
  if (item && typeof item.type === 'string' && knownItemTypes.has(item.type)) return item as Item;
  const id = item && typeof item.id === 'string' && item.id !== '' ? item.id : newId();
  return { type: 'other', id, rawType: String(item?.type) };
}

// `obj` with `changes` applied, or `obj` itself when every change is a value
// it already holds.
export function patch<T extends object>(obj: T, changes: Partial<T>): T {
  for (const key of Object.keys(changes) as (keyof T)[]) {
    if (obj[key] !== changes[key]) return { ...obj, ...changes };
  }
  return obj;
}

function newTurn(id: string): Turn {
  return { id, items: [], status: 'inProgress', error: null };
}

export function withTurn(state: ThreadState, turnId: string, f: (turn: Turn) => Turn): ThreadState {
  const index = state.turns.findIndex((t) => t.id === turnId);
  if (index < 0) return { ...state, turns: [...state.turns, f(newTurn(turnId))] };
  const old = state.turns[index];
  const next = f(old);
  if (next === old) return state;
  const turns = state.turns.slice();
  turns[index] = next;
  return { ...state, turns };
}

export function withItem(state: ThreadState, turnId: string, itemId: string, f: (item: Item) => Item): ThreadState {
  return withTurn(state, turnId, (turn) => {
    const index = turn.items.findIndex((i) => i.id === itemId);
    if (index < 0) return turn;
    const old = turn.items[index];
    const next = f(old);
    if (next === old) return turn;
    const items = turn.items.slice();
    items[index] = next;
    return { ...turn, items };
  });
}

function upsertItem(state: ThreadState, turnId: string, raw: Obj): ThreadState {
  const item = normalizeItem(raw);
  let next = withTurn(state, turnId, (turn) => {
    const index = turn.items.findIndex((i) => i.id === item.id);
    if (index < 0) return { ...turn, items: [...turn.items, item] };
    if (turn.items[index] === item) return turn;
    const items = turn.items.slice();
    items[index] = item;
    return { ...turn, items };
  });
  // The harness echoes each user message as an item; its arrival means the
  // message is shown, so one pending copy goes.
  if (item.type === 'userMessage' && next.pendingUser.length > 0) {
    const byId = next.pendingUser.findIndex((p) => p.clientId === item.clientId);
    const drop = byId >= 0 ? byId : 0;
    next = { ...next, pendingUser: next.pendingUser.filter((_, i) => i !== drop) };
  }
  return next;
}

function appendAt(list: unknown, index: unknown, delta: string): string[] {
  const copy: string[] = Array.isArray(list) ? list.slice() : [];
  const at = typeof index === 'number' && Number.isInteger(index) && index >= 0 ? index : Math.max(copy.length - 1, 0);
  while (copy.length < at) copy.push('');
  copy[at] = (copy[at] ?? '') + delta;
  return copy;
}

function textOf(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

export function reduceThread(state: ThreadState, method: string, params: Obj): ThreadState {
  const p = params ?? {};
  switch (method) {
    case 'turn/started': {
      const turn = p.turn ?? {};
      if (typeof turn.id !== 'string') return state;
      return withTurn(state, turn.id, (t) =>
        patch(t, { status: 'inProgress', startedAt: turn.startedAt ?? t.startedAt }),
      );
    }
    case 'turn/completed': {
      const turn = p.turn ?? {};
      let next = state;
      const kept: PendingUser[] = state.pendingUser.filter((e) => e.sendNow);
      if (kept.length !== state.pendingUser.length) next = { ...next, pendingUser: kept };
      if (typeof turn.id !== 'string') return next;
      return withTurn(next, turn.id, (t) =>
        patch(t, {
          status: turn.status,
          error: turn.error ?? null,
          completedAt: turn.completedAt ?? t.completedAt,
          durationMs: turn.durationMs ?? t.durationMs,
        }),
      );
    }
    case 'turn/plan/updated':
      return { ...state, plan: { explanation: p.explanation ?? null, steps: p.plan } };
    case 'thread/tokenUsage/updated':
      return state.usage === p.tokenUsage ? state : { ...state, usage: p.tokenUsage };
    case 'item/started':
    case 'item/completed':
      if (typeof p.turnId !== 'string' || !p.item) return state;
      return upsertItem(state, p.turnId, p.item);
    case 'item/agentMessage/delta':
    case 'item/plan/delta':
      if (typeof p.turnId !== 'string') return state;
      return withItem(state, p.turnId, p.itemId, (item) => {
        const delta = textOf(p.delta);
        return delta === '' && typeof item.text === 'string'
          ? item
          : { ...item, text: textOf(item.text) + delta };
      });
    case 'item/commandExecution/outputDelta':
      if (typeof p.turnId !== 'string') return state;
      return withItem(state, p.turnId, p.itemId, (item) => {
        const delta = textOf(p.delta);
        return delta === '' && typeof item.aggregatedOutput === 'string'
          ? item
          : { ...item, aggregatedOutput: (item.aggregatedOutput ?? '') + delta };
      });
    case 'item/reasoning/summaryTextDelta':
      if (typeof p.turnId !== 'string') return state;
      return withItem(state, p.turnId, p.itemId, (item) => ({
        ...item,
        summary: appendAt(item.summary, p.summaryIndex, textOf(p.delta)),
      }));
    case 'item/reasoning/textDelta':
      if (typeof p.turnId !== 'string') return state;
      return withItem(state, p.turnId, p.itemId, (item) => ({
        ...item,
        content: appendAt(item.content, p.contentIndex, textOf(p.delta)),
      }));
    default:
      return state;
  }
}

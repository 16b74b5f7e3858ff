// Rebuilding a reopened chat from what the harness keeps. The harness's
// thread read reports messages, file changes and tool calls; the rollout
// trace adds the commands, other tools and reasoning in between, with an
// anchor wherever one of the reported items belongs.

import { normalizeItem } from '../store/reduce_thread';
import type { Item, Obj, ThreadState, TraceEntry, Turn, TurnTrace } from '../store/types';

function itemFromEntry(entry: TraceEntry, hasReasoning: boolean): Item | null {
  switch (entry.kind) {
    case 'command':
      return {
        type: 'commandExecution',
        id: entry.id,
        command: entry.command,
        cwd: '',
        commandActions: [],
        aggregatedOutput: entry.output,
        exitCode: entry.exitCode,
        durationMs: entry.durationMs,
        status: entry.output === null ? 'failed' : 'completed',
      };
    case 'tool':
      return {
        type: 'dynamicToolCall',
        id: entry.id,
        tool: entry.tool,
        arguments: entry.arguments,
        output: entry.output,
        status: 'completed',
      };
    case 'reasoning':
      // The harness's own reasoning item is richer; the trace only fills in
      // for turns that have none.
      return hasReasoning ? null : { type: 'reasoning', id: entry.id, summary: [], content: [entry.text] };
    default:
      return null;
  }
}

function mergeTurn(turn: Turn, entries: TraceEntry[]): Turn {
  let lead = 0;
  while (lead < turn.items.length && turn.items[lead].type === 'userMessage') lead++;
  const out: Item[] = turn.items.slice(0, lead);
  const waiting = turn.items.slice(lead);
  const hasReasoning = turn.items.some((i) => i.type === 'reasoning');
  let next = 0;
  for (const entry of entries) {
    if (entry.kind === 'anchor') {
      if (next < waiting.length) out.push(waiting[next++]);
      continue;
    }
    const item = itemFromEntry(entry, hasReasoning);
    if (item) out.push(item);
  }
  out.push(...waiting.slice(next));
  return { ...turn, items: out };
}

// Places each turn's traced steps among its reported items. Turns without
// a trace come back as they were.
export function mergeTrace(turns: Turn[], traces: TurnTrace[]): Turn[] {
  const byTurn = new Map<string, TraceEntry[]>();
  for (const t of traces) if (t && typeof t.turnId === 'string') byTurn.set(t.turnId, t.entries ?? []);
  return turns.map((turn) => {
    const entries = byTurn.get(turn.id);
    return entries ? mergeTurn(turn, entries) : turn;
  });
}

// A turn as the thread read reports it, with its items normalised.
export function readTurn(raw: Obj): Turn {
  const items = Array.isArray(raw.items) ? raw.items.map(normalizeItem) : [];
  const turn: Turn = {
    id: String(raw.id),
    items,
    status: raw.status ?? 'completed',
    error: raw.error ?? null,
  };
  if (raw.startedAt !== undefined) turn.startedAt = raw.startedAt;
  if (raw.completedAt !== undefined) turn.completedAt = raw.completedAt;
  if (raw.durationMs !== undefined) turn.durationMs = raw.durationMs;
  return turn;
}

// Folds the read history into what streamed in meanwhile. A streamed turn
// with at least as many items is newer than the read one and wins.
export function hydrateTurns(state: ThreadState, read: Turn[]): ThreadState {
  const current = new Map(state.turns.map((t) => [t.id, t]));
  const readIds = new Set(read.map((t) => t.id));
  const turns = read.map((r) => {
    const mine = current.get(r.id);
    return mine && mine.items.length >= r.items.length ? mine : r;
  });
  for (const t of state.turns) if (!readIds.has(t.id)) turns.push(t);
  return { ...state, turns, hydrated: true };
}

import { describe, expect, it } from 'vitest';
import { emptyThreadState } from '../store/reduce_thread';
import type { Item, TraceEntry, Turn } from '../store/types';
import { hydrateTurns, mergeTrace, readTurn } from './history';

const user = (id: string): Item => ({ type: 'userMessage', id, content: [] });
const agent = (id: string): Item => ({ type: 'agentMessage', id, text: id });
const turn = (id: string, items: Item[], status = 'completed'): Turn => ({ id, items, status, error: null });

const command = (id: string, output: string | null): TraceEntry => ({ kind: 'command', id, command: 'ls', output, exitCode: output === null ? null : 0, durationMs: 12 });
const commandItem = (id: string, output: string | null) => ({
  type: 'commandExecution',
  id,
  command: 'ls',
  cwd: '',
  commandActions: [],
  aggregatedOutput: output,
  exitCode: output === null ? null : 0,
  durationMs: 12,
  status: output === null ? 'failed' : 'completed',
});

describe('mergeTrace', () => {
  const cases: { name: string; items: Item[]; entries: TraceEntry[]; ids: string[]; check?: (items: Item[]) => void }[] = [
    {
      name: 'anchors place the reported items among the traced steps',
      items: [user('u'), agent('a1'), agent('a2')],
      entries: [command('c1', 'out'), { kind: 'anchor' }, command('c2', null), { kind: 'anchor' }],
      ids: ['u', 'c1', 'a1', 'c2', 'a2'],
      check: (items) => {
        expect(items[1]).toEqual(commandItem('c1', 'out'));
        expect(items[3]).toEqual(commandItem('c2', null));
      },
    },
    {
      name: 'items left waiting follow at the end',
      items: [user('u'), agent('a1'), agent('a2')],
      entries: [{ kind: 'anchor' }, command('c1', 'x')],
      ids: ['u', 'a1', 'c1', 'a2'],
    },
    {
      name: 'an anchor with nothing left waiting adds nothing',
      items: [user('u')],
      entries: [{ kind: 'anchor' }, { kind: 'anchor' }, command('c', '')],
      ids: ['u', 'c'],
    },
    {
      name: 'tools become dynamic tool calls',
      items: [agent('a')],
      entries: [{ kind: 'tool', id: 't', tool: 'view_image', arguments: { path: '/x' }, output: 'ok' }, { kind: 'anchor' }],
      ids: ['t', 'a'],
      check: (items) =>
        expect(items[0]).toEqual({ type: 'dynamicToolCall', id: 't', tool: 'view_image', arguments: { path: '/x' }, output: 'ok', status: 'completed' }),
    },
    {
      name: 'traced reasoning fills in when the turn has none',
      items: [agent('a')],
      entries: [{ kind: 'reasoning', id: 'rollout-reasoning-0', text: 'think' }, { kind: 'anchor' }],
      ids: ['rollout-reasoning-0', 'a'],
      check: (items) => expect(items[0]).toEqual({ type: 'reasoning', id: 'rollout-reasoning-0', summary: [], content: ['think'] }),
    },
    {
      name: "traced reasoning is dropped when the turn has its own",
      items: [{ type: 'reasoning', id: 'r', summary: ['s'] }, agent('a')],
      entries: [{ kind: 'reasoning', id: 'rollout-reasoning-0', text: 'think' }, { kind: 'anchor' }, { kind: 'anchor' }],
      ids: ['r', 'a'],
    },
  ];
  it.each(cases)('$name', ({ items, entries, ids, check }) => {
    const [out] = mergeTrace([turn('t1', items)], [{ turnId: 't1', entries }]);
    expect(out.items.map((i) => i.id)).toEqual(ids);
    check?.(out.items);
  });

  it('keeps turns without a trace as they are', () => {
    const plain = turn('t2', [agent('a')]);
    const out = mergeTrace([turn('t1', [agent('b')]), plain], [{ turnId: 't1', entries: [] }]);
    expect(out[1]).toBe(plain);
  });
});

describe('hydrateTurns', () => {
  it('keeps streamed turns with at least as many items, takes the read ones otherwise, appends the rest', () => {
    const streamedLong = turn('t2', [agent('a'), agent('b')], 'inProgress');
    const streamedShort = turn('t1', [agent('a')], 'inProgress');
    const onlyStreamed = turn('t9', [agent('z')], 'inProgress');
    const state = { ...emptyThreadState(), turns: [streamedShort, streamedLong, onlyStreamed] };
    const read1 = turn('t1', [agent('a'), agent('b')]);
    const read2 = turn('t2', [agent('a')]);
    const read0 = turn('t0', []);
    const out = hydrateTurns(state, [read0, read1, read2]);
    expect(out.turns).toEqual([read0, read1, streamedLong, onlyStreamed]);
    expect(out.turns[2]).toBe(streamedLong);
    expect(out.turns[1]).toBe(read1);
    expect(out.hydrated).toBe(true);
  });

  it('takes a read turn with an equal item count from the stream', () => {
    const streamed = turn('t', [agent('a')], 'inProgress');
    const out = hydrateTurns({ ...emptyThreadState(), turns: [streamed] }, [turn('t', [agent('a')])]);
    expect(out.turns[0]).toBe(streamed);
  });
});

describe('readTurn', () => {
  it('normalises items and keeps the times', () => {
    expect(readTurn({ id: 't', items: [{ type: 'weird', id: 'w' }], status: 'failed', error: { message: 'x' }, durationMs: 4 })).toEqual({
      id: 't',
      items: [{ type: 'other', id: 'w', rawType: 'weird' }],
      status: 'failed',
      error: { message: 'x' },
      durationMs: 4,
    });
  });
});

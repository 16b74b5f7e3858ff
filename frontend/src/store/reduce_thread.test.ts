import { describe, expect, it } from 'vitest';
import { emptyThreadState, normalizeItem, reduceThread } from './reduce_thread';
import type { Obj, ThreadState } from './types';

type Step = [string, Obj];

function run(steps: Step[], start: ThreadState = emptyThreadState()): ThreadState {
  return steps.reduce((s, [m, p]) => reduceThread(s, m, p), start);
}

const msg = (id: string, text = '') => ({ type: 'agentMessage', id, text });

describe('reduceThread sequences', () => {
  const cases: { name: string; start?: ThreadState; steps: Step[]; expected: Partial<ThreadState> }[] = [
    {
      name: 'a turn streams a message and completes',
      steps: [
        ['turn/started', { threadId: 't', turn: { id: 'u1', startedAt: 100 } }],
        ['item/started', { threadId: 't', turnId: 'u1', item: msg('i1') }],
        ['item/agentMessage/delta', { threadId: 't', turnId: 'u1', itemId: 'i1', delta: 'Hel' }],
        ['item/agentMessage/delta', { threadId: 't', turnId: 'u1', itemId: 'i1', delta: 'lo' }],
        ['turn/completed', { threadId: 't', turn: { id: 'u1', status: 'completed', completedAt: 105, durationMs: 5000 } }],
      ],
      expected: {
        turns: [
          { id: 'u1', items: [msg('i1', 'Hello')], status: 'completed', error: null, startedAt: 100, completedAt: 105, durationMs: 5000 },
        ],
      },
    },
    {
      name: 'a delta for an item not yet started adds only an empty running turn',
      steps: [['item/agentMessage/delta', { threadId: 't', turnId: 'u9', itemId: 'x', delta: 'a' }]],
      expected: { turns: [{ id: 'u9', items: [], status: 'inProgress', error: null }] },
    },
    {
      name: 'command output accumulates from nothing',
      steps: [
        ['item/started', { turnId: 'u', item: { type: 'commandExecution', id: 'c' } }],
        ['item/commandExecution/outputDelta', { turnId: 'u', itemId: 'c', delta: 'a\n' }],
        ['item/commandExecution/outputDelta', { turnId: 'u', itemId: 'c', delta: 'b\n' }],
      ],
      expected: { turns: [{ id: 'u', items: [{ type: 'commandExecution', id: 'c', aggregatedOutput: 'a\nb\n' }], status: 'inProgress', error: null }] },
    },
    {
      name: 'reasoning summary without an index writes entry 0 of an empty summary, then the last',
      steps: [
        ['item/started', { turnId: 'u', item: { type: 'reasoning', id: 'r', summary: [], content: [] } }],
        ['item/reasoning/summaryTextDelta', { turnId: 'u', itemId: 'r', delta: 'A' }],
        ['item/reasoning/summaryTextDelta', { turnId: 'u', itemId: 'r', delta: 'B', summaryIndex: 1 }],
        ['item/reasoning/summaryTextDelta', { turnId: 'u', itemId: 'r', delta: 'C' }],
        ['item/reasoning/textDelta', { turnId: 'u', itemId: 'r', delta: 'x', contentIndex: 0 }],
        ['item/reasoning/textDelta', { turnId: 'u', itemId: 'r', delta: 'y' }],
      ],
      expected: { turns: [{ id: 'u', items: [{ type: 'reasoning', id: 'r', summary: ['A', 'BC'], content: ['xy'] }], status: 'inProgress', error: null }] },
    },
    {
      name: 'item/completed replaces the started item in place',
      steps: [
        ['item/started', { turnId: 'u', item: msg('a', 'x') }],
        ['item/started', { turnId: 'u', item: msg('b', 'y') }],
        ['item/completed', { turnId: 'u', item: msg('a', 'final') }],
      ],
      expected: { turns: [{ id: 'u', items: [msg('a', 'final'), msg('b', 'y')], status: 'inProgress', error: null }] },
    },
    {
      name: 'an unknown item type becomes "other"',
      steps: [['item/started', { turnId: 'u', item: { type: 'hologram', id: 'h', beams: 3 } }]],
      expected: { turns: [{ id: 'u', items: [{ type: 'other', id: 'h', rawType: 'hologram' }], status: 'inProgress', error: null }] },
    },
    {
      name: 'a user message with a matching client id removes that pending entry',
      start: { ...emptyThreadState(), pendingUser: [{ clientId: 'a', content: [] }, { clientId: 'b', content: [] }] },
      steps: [['item/started', { turnId: 'u', item: { type: 'userMessage', id: 'm', clientId: 'b', content: [] } }]],
      expected: { pendingUser: [{ clientId: 'a', content: [] }] },
    },
    {
      name: 'a user message matching no pending entry removes the first',
      start: { ...emptyThreadState(), pendingUser: [{ clientId: 'a', content: [] }, { clientId: 'b', content: [] }] },
      steps: [['item/started', { turnId: 'u', item: { type: 'userMessage', id: 'm', clientId: 'zz', content: [] } }]],
      expected: { pendingUser: [{ clientId: 'b', content: [] }] },
    },
    {
      name: 'turn/completed keeps only the entries marked to send now',
      start: {
        ...emptyThreadState(),
        pendingUser: [
          { clientId: 'a', content: [], queued: true },
          { clientId: 'b', content: [], queued: true, sendNow: true },
          { clientId: 'c', content: [] },
        ],
      },
      steps: [['turn/completed', { turn: { id: 'u', status: 'interrupted', error: { message: 'stop' } } }]],
      expected: {
        pendingUser: [{ clientId: 'b', content: [], queued: true, sendNow: true }],
        turns: [{ id: 'u', items: [], status: 'interrupted', error: { message: 'stop' }, completedAt: undefined, durationMs: undefined }],
      },
    },
    {
      name: 'plan and usage',
      steps: [
        ['turn/plan/updated', { turnId: 'u', plan: [{ step: 'a', status: 'pending' }] }],
        ['turn/plan/updated', { turnId: 'u', explanation: 'why', plan: [{ step: 'b', status: 'completed' }] }],
        ['thread/tokenUsage/updated', { tokenUsage: { total: { totalTokens: 9 } } }],
      ],
      expected: { plan: { explanation: 'why', steps: [{ step: 'b', status: 'completed' }] }, usage: { total: { totalTokens: 9 } } },
    },
    {
      name: 'plan deltas append to the plan item',
      steps: [
        ['item/started', { turnId: 'u', item: { type: 'plan', id: 'p', text: '' } }],
        ['item/plan/delta', { turnId: 'u', itemId: 'p', delta: '1. a' }],
      ],
      expected: { turns: [{ id: 'u', items: [{ type: 'plan', id: 'p', text: '1. a' }], status: 'inProgress', error: null }] },
    },
  ];

  it.each(cases)('$name', ({ start, steps, expected }) => {
    const out = run(steps, start);
    for (const [key, value] of Object.entries(expected)) expect(out[key as keyof ThreadState]).toEqual(value);
  });
});

describe('reduceThread identity', () => {
  const base = run([
    ['turn/started', { turn: { id: 'u1' } }],
    ['item/started', { turnId: 'u1', item: msg('i1', 'x') }],
    ['turn/started', { turn: { id: 'u2' } }],
    ['item/started', { turnId: 'u2', item: { type: 'commandExecution', id: 'c', aggregatedOutput: 'o' } }],
  ]);

  const unchanged: [string, Step][] = [
    ['an unhandled method', ['thread/compacted', { turnId: 'u1' }]],
    ['a delta for an unknown item of a known turn', ['item/agentMessage/delta', { turnId: 'u1', itemId: 'nope', delta: 'a' }]],
    ['an empty delta', ['item/agentMessage/delta', { turnId: 'u1', itemId: 'i1', delta: '' }]],
    ['an empty output delta', ['item/commandExecution/outputDelta', { turnId: 'u2', itemId: 'c', delta: '' }]],
    ['turn/started for a running turn', ['turn/started', { turn: { id: 'u1' } }]],
    ['the same item object again', ['item/completed', { turnId: 'u1', item: base.turns[0].items[0] }]],
    ['turn/completed without a turn and nothing pending', ['turn/completed', {}]],
  ];
  it.each(unchanged)('%s returns the same state', (_n, [m, p]) => expect(reduceThread(base, m, p)).toBe(base));

  it('copies only the path it changes', () => {
    const next = reduceThread(base, 'item/agentMessage/delta', { turnId: 'u1', itemId: 'i1', delta: 'y' });
    expect(next).not.toBe(base);
    expect(next.turns[0]).not.toBe(base.turns[0]);
    expect(next.turns[0].items[0].text).toBe('xy');
    expect(next.turns[1]).toBe(base.turns[1]);
    expect(next.pendingUser).toBe(base.pendingUser);
    expect(base.turns[0].items[0].text).toBe('x');
  });
});

describe('normalizeItem', () => {
  it('keeps known items as they are', () => {
    const item = { type: 'webSearch', id: 'w', query: 'q' };
    expect(normalizeItem(item)).toBe(item);
  });
  it('gives an unknown item without an id a fresh one', () => {
    const out = normalizeItem({ type: 7 });
    expect(out.type).toBe('other');
    expect(out.rawType).toBe('7');
    expect(out.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

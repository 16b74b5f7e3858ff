import { beforeEach, describe, expect, it } from 'vitest';
import { initialState } from '../store/initial';
import type { ServerRequest, ThreadRecord, ThreadState } from '../store/types';
import { petApprovalFor, petCardFor, petStateFor, resetLastActiveAt, type PetStore } from './pet_state';

const toolMeta = { _meta: { quarn_approval_kind: 'mcp_tool_call' } };

function store(partial: Partial<PetStore> = {}): PetStore {
  return { ...(initialState() as unknown as PetStore), pet: { visible: true, card: true, name: 'Rex', size: 'medium' }, ...partial };
}

function thread(id: string, extra: Partial<ThreadRecord> = {}): ThreadRecord {
  return { id, name: `Chat ${id}`, status: { type: 'idle' }, updatedAt: 1, ...extra };
}

function state(turns: ThreadState['turns'], pendingUser: ThreadState['pendingUser'] = []): ThreadState {
  return { turns, plan: null, usage: null, pendingUser, hydrated: true };
}

const screenshotCall = {
  type: 'mcpToolCall',
  id: 'shot',
  server: 'computer',
  tool: 'screenshot',
  status: 'completed',
  result: { content: [{ type: 'image', mimeType: 'image/png', data: 'AAA' }, { type: 'text', text: 'Screenshot is 200x100' }] },
};

describe('petCardFor', () => {
  const running = thread('r', { status: { type: 'active' } });
  const cases: [string, Partial<PetStore>, ReturnType<typeof petCardFor>][] = [
    ['nothing going on', {}, null],
    [
      'a pending request of a chat',
      { threads: { a: thread('a') }, requests: [{ id: 1, method: 'item/commandExecution/requestApproval', params: { threadId: 'a' } }] },
      { threadId: 'a', title: 'Chat a', status: 'Needs your OK', state: 'waiting' },
    ],
    [
      'a request of an unknown chat takes the pet name',
      { requests: [{ id: 1, method: 'item/fileChange/requestApproval', params: { threadId: 'gone' } }] },
      { threadId: 'gone', title: 'Rex', status: 'Needs your OK', state: 'waiting' },
    ],
    [
      'a chat being created',
      { starting: [{ type: 'image', url: 'x' }, { type: 'text', text: 'Fix the tests' }] },
      { threadId: null, title: 'Fix the tests', status: 'Starting', state: 'running' },
    ],
    ['a chat being created from an image only', { starting: [{ type: 'image', url: 'x' }] }, { threadId: null, title: 'Rex', status: 'Starting', state: 'running' }],
    [
      'a running chat with a running step',
      {
        threads: { r: running },
        states: {
          r: state([
            {
              id: 't',
              status: 'inProgress',
              error: null,
              items: [
                { type: 'commandExecution', id: 'c1', command: 'ls', status: 'completed' },
                { type: 'commandExecution', id: 'c2', command: 'npm test', status: 'inProgress' },
                { type: 'agentMessage', id: 'm', text: 'hi' },
              ],
            },
          ]),
        },
      },
      { threadId: 'r', title: 'Chat r', status: 'npm test', state: 'running' },
    ],
    ['a running chat that is thinking', { threads: { r: running } }, { threadId: 'r', title: 'Chat r', status: 'Thinking', state: 'running' }],
    [
      'a queued message makes a chat running',
      { threads: { q: thread('q') }, states: { q: state([], [{ clientId: 'c', content: [] }]) } },
      { threadId: 'q', title: 'Chat q', status: 'Thinking', state: 'running' },
    ],
    [
      'a sub-agent does not count',
      { threads: { s: thread('s', { status: { type: 'active' }, parentThreadId: 'p' }) } },
      null,
    ],
    [
      'a completed run',
      { threads: { a: thread('a') }, lastOutcome: { status: 'completed', at: 5, threadId: 'a' } },
      { threadId: 'a', title: 'Chat a', status: 'Done', state: 'done' },
    ],
    [
      'a failed run',
      { threads: { a: thread('a') }, lastOutcome: { status: 'failed', at: 5, threadId: 'a' } },
      { threadId: 'a', title: 'Chat a', status: 'That run failed', state: 'failed' },
    ],
    ['an interrupted run', { lastOutcome: { status: 'interrupted', at: 5, threadId: 'a' } }, null],
  ];
  for (const [name, partial, card] of cases) {
    it(name, () => expect(petCardFor(store(partial))).toEqual(card));
  }
});

describe('petApprovalFor', () => {
  const computerState = (args: object) =>
    state([
      {
        id: 't',
        status: 'inProgress',
        error: null,
        items: [screenshotCall, { type: 'mcpToolCall', id: 'c', server: 'computer', tool: 'click', arguments: args, status: 'inProgress' }],
      },
    ]);
  const otherState = state([
    { id: 't', status: 'inProgress', error: null, items: [{ type: 'mcpToolCall', id: 'c', server: 'files', tool: 'rm', arguments: { path: '/tmp/x' }, status: 'inProgress' }] },
  ]);
  const cases: [string, ServerRequest, Partial<PetStore>, object][] = [
    [
      'one parsed command action',
      { id: 7, method: 'item/commandExecution/requestApproval', params: { command: 'bash -lc ls', commandActions: [{ type: 'listFiles', command: 'ls' }] } },
      {},
      { requestId: 7, title: 'Run this command?', detail: 'ls', quick: true },
    ],
    [
      'the raw command',
      { id: 7, method: 'item/commandExecution/requestApproval', params: { command: 'make', commandActions: [{ command: 'a' }, { command: 'b' }] } },
      {},
      { requestId: 7, title: 'Run this command?', detail: 'make', quick: true },
    ],
    [
      'a network approval',
      { id: 7, method: 'item/commandExecution/requestApproval', params: { networkApprovalContext: { host: 'example.org' } } },
      {},
      { requestId: 7, title: 'Run this command?', detail: 'example.org', quick: true },
    ],
    ['nothing to show', { id: 7, method: 'item/commandExecution/requestApproval', params: {} }, {}, { requestId: 7, title: 'Run this command?', detail: null, quick: true }],
    [
      'a file change',
      { id: 'f', method: 'item/fileChange/requestApproval', params: { reason: 'write outside the folder' } },
      {},
      { requestId: 'f', title: 'Apply these edits?', detail: 'write outside the folder', quick: true },
    ],
    ['a file change without a reason', { id: 'f', method: 'item/fileChange/requestApproval', params: {} }, {}, { requestId: 'f', title: 'Apply these edits?', detail: null, quick: true }],
    [
      'a computer call, with its preview',
      { id: 'e', method: 'mcpServer/elicitation/request', params: { ...toolMeta, threadId: 'c', serverName: 'computer', message: 'Allow?' } },
      { states: { c: computerState({ x: 50, y: 25 }) } },
      { requestId: 'e', title: 'Click at (50, 25)?', detail: null, quick: true, preview: { src: 'data:image/png;base64,AAA', points: [{ x: 25, y: 25 }] } },
    ],
    [
      "another server's call",
      { id: 'e', method: 'mcpServer/elicitation/request', params: { ...toolMeta, threadId: 'c', serverName: 'files', message: 'Allow?' } },
      { states: { c: otherState } },
      { requestId: 'e', title: 'Run rm?', detail: '{"path":"/tmp/x"}', quick: true, preview: null },
    ],
    [
      'a tool approval without its call',
      { id: 'e', method: 'mcpServer/elicitation/request', params: { ...toolMeta, threadId: 'c', serverName: 'files', message: 'Allow rm?' } },
      {},
      { requestId: 'e', title: 'Allow rm?', detail: null, quick: false, preview: null },
    ],
    [
      'an elicitation that is no tool approval',
      { id: 'e', method: 'mcpServer/elicitation/request', params: { threadId: 'c', serverName: 'files', message: 'Your name?' } },
      {},
      { requestId: 'e', title: 'Rex needs your input', detail: null, quick: false },
    ],
    ['a question', { id: 'q', method: 'item/tool/requestUserInput', params: {} }, {}, { requestId: 'q', title: 'Rex needs your input', detail: null, quick: false }],
  ];
  for (const [name, request, partial, approval] of cases) {
    it(name, () => {
      const result = petApprovalFor(store(partial), request);
      expect(result).toStrictEqual(approval);
      // `preview` is absent for approvals that never carry one, null when none.
      expect('preview' in result).toBe('preview' in approval);
    });
  }
});

describe('petStateFor', () => {
  beforeEach(() => resetLastActiveAt(1000));

  it('builds the payload in its key order, recents newest first', () => {
    const threads: Record<string, ThreadRecord> = {};
    for (let i = 1; i <= 7; i++) threads[`t${i}`] = thread(`t${i}`, { updatedAt: i, name: i === 7 ? '' : `Chat ${i}`, preview: '' });
    threads.sub = thread('sub', { updatedAt: 99, parentThreadId: 't1' });
    threads.t6 = { ...threads.t6, status: { type: 'active' } };
    const payload = petStateFor(store({ threads, typingAtX: null }), 5000);
    expect(Object.keys(payload)).toEqual(['signals', 'card', 'approval', 'recents', 'typingAtX', 'size', 'showCard', 'name']);
    expect(payload.signals).toEqual({ waitingRequests: 0, runningJobs: 1, outcome: null, lastActiveAt: 5000 });
    expect(payload.recents).toEqual([
      { id: 't7', title: 'New chat', running: false },
      { id: 't6', title: 'Chat 6', running: true },
      { id: 't5', title: 'Chat 5', running: false },
      { id: 't4', title: 'Chat 4', running: false },
      { id: 't3', title: 'Chat 3', running: false },
    ]);
    expect(payload.size).toBe(128);
  });

  it('moves lastActiveAt only while something happens', () => {
    expect(petStateFor(store(), 5000).signals.lastActiveAt).toBe(1000);
    expect(petStateFor(store({ typingAtX: 300 }), 6000).signals.lastActiveAt).toBe(6000);
    expect(petStateFor(store({ starting: [] }), 7000).signals).toMatchObject({ runningJobs: 1, lastActiveAt: 7000 });
    expect(petStateFor(store(), 9000).signals.lastActiveAt).toBe(7000);
  });

  it('leaves a custom size out', () => {
    const payload = petStateFor(store({ pet: { visible: true, card: false, name: 'Rex', size: 'huge' } }));
    expect('size' in payload).toBe(false);
    expect(payload.showCard).toBe(false);
    expect(petStateFor(store({ pet: { visible: true, card: true, name: 'Rex', size: 'constructor' } })).size).toBeUndefined();
    expect(petStateFor(store({ pet: { visible: true, card: true, name: 'Rex', size: 'large' } })).size).toBe(192);
  });
});

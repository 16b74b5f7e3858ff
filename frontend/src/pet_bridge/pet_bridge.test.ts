// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { bridge } from '../store/test_bridge';
import type { ServerRequest } from '../store/types';
import { petBridge, petShouldShow } from './pet_bridge';
import { resetLastActiveAt } from './pet_state';

const settle = () => new Promise<void>((resolve) => queueMicrotask(resolve)).then(() => Promise.resolve());

function petStates() {
  return bridge.emitted.filter(([label, event]) => label === 'pet' && event === 'pet-state').map(([, , payload]) => payload as any);
}

function visibilityCalls() {
  return bridge.commands().filter((c) => c.cmd === 'pet_set_visible').map((c) => c.args.visible);
}

let stop: (() => void) | null = null;
// The states sent while the bridge started; the tests below count from after.
let sentAtStart: any[] = [];
const actions = { send: vi.fn(), interrupt: vi.fn(), answer: vi.fn(), openThread: vi.fn() };

beforeEach(async () => {
  vi.useFakeTimers();
  bridge.reset();
  localStorage.clear();
  appStore.setState(initialState());
  resetLastActiveAt(Date.now());
  for (const fn of Object.values(actions)) fn.mockReset().mockResolvedValue(undefined);
  appStore.setState(actions);
  bridge.onCommand('pet_set_visible', () => null);
  bridge.onCommand('pet_focus_main', () => null);
  stop = await petBridge();
  sentAtStart = petStates();
  bridge.emitted = [];
});

afterEach(() => {
  stop?.();
  vi.useRealTimers();
});

describe('sending the state', () => {
  it('registers its listeners in order, then asks for the visibility once', () => {
    expect(bridge.registered).toEqual(['pet-ready', 'pet-command']);
    expect(visibilityCalls()).toEqual([false]);
  });

  it('sends a state once it listens, for a pet page whose "pet-ready" came before', () => {
    expect(sentAtStart).toHaveLength(1);
    expect(sentAtStart[0]).toMatchObject({ typingAtX: null });
  });

  it('sends one state for five changes within 100 ms, built from the last one', () => {
    for (let i = 1; i <= 5; i++) {
      appStore.setState({ typingAtX: i * 10 });
      vi.advanceTimersByTime(20);
    }
    expect(petStates()).toHaveLength(0);
    vi.advanceTimersByTime(20);
    expect(petStates()).toHaveLength(1);
    expect(petStates()[0].typingAtX).toBe(50);
  });

  it('keeps sending every 120 ms under a steady stream of changes', () => {
    for (let i = 1; i <= 12; i++) {
      appStore.setState({ typingAtX: i });
      vi.advanceTimersByTime(30);
    }
    expect(petStates().length).toBeGreaterThanOrEqual(2);
  });

  it('sends nothing for a change the pet does not show', () => {
    appStore.setState({ typingAtX: 5 });
    vi.advanceTimersByTime(120);
    appStore.setState({ typingAtX: null });
    vi.advanceTimersByTime(120);
    expect(petStates()).toHaveLength(2);
    appStore.getState().openPanel('activity');
    vi.advanceTimersByTime(500);
    expect(petStates()).toHaveLength(2);
  });

  it('sends a changed clock when a chat runs, even for a change it does not show', () => {
    appStore.setState({ threads: { a: { id: 'a', status: { type: 'active' } } } });
    vi.advanceTimersByTime(120);
    vi.advanceTimersByTime(1000);
    appStore.getState().openPanel('activity');
    vi.advanceTimersByTime(120);
    expect(petStates()).toHaveLength(2);
    expect(petStates()[1].signals.lastActiveAt).toBeGreaterThan(petStates()[0].signals.lastActiveAt);
  });

  it('answers "pet-ready" at once, even with nothing new', () => {
    bridge.fire('pet-ready', null, 'pet');
    bridge.fire('pet-ready', null, 'pet');
    expect(petStates()).toHaveLength(2);
    expect(petStates()[0]).toEqual(petStates()[1]);
  });
});

describe('visibility', () => {
  const cases: [string, object, boolean][] = [
    ['ready and signed in', { server: { state: 'ready' }, authenticated: true }, true],
    ['ready, sign-in not yet known', { server: { state: 'ready' }, authenticated: null }, true],
    ['signed out', { server: { state: 'ready' }, authenticated: false }, false],
    ['starting', { server: { state: 'starting' }, authenticated: true }, false],
    ['stopped', { server: { state: 'stopped', message: 'x' }, authenticated: true }, false],
    ['missing', { server: { state: 'missing' }, authenticated: true }, false],
    ['switched off', { server: { state: 'ready' }, authenticated: true, pet: { visible: false, card: true, name: 'B', size: 'medium' } }, false],
  ];
  for (const [name, partial, shown] of cases) {
    it(name, () => expect(petShouldShow({ ...appStore.getState(), ...partial } as never)).toBe(shown));
  }

  it('asks only when the answer changes', () => {
    appStore.setState({ server: { state: 'ready' } as never, authenticated: true });
    appStore.setState({ typingAtX: 3 });
    appStore.setState({ authenticated: false });
    appStore.setState({ authenticated: true });
    appStore.getState().setPet({ visible: false });
    expect(visibilityCalls()).toEqual([false, true, false, true, false]);
  });
});

describe('commands from the pet', () => {
  const command = (payload: object, source: string | null = 'pet') => bridge.fire('pet-command', payload, source);

  it('acts only on commands from the pet page', async () => {
    command({ type: 'hide' }, 'main');
    command({ type: 'hide' }, null);
    command({ type: 'send', text: 'hi', threadId: null }, 'browser-1');
    await settle();
    expect(appStore.getState().pet.visible).toBe(true);
    expect(actions.send).not.toHaveBeenCalled();
    command({ type: 'hide' });
    expect(appStore.getState().pet.visible).toBe(false);
  });

  it('sends, stops and opens', async () => {
    command({ type: 'send', text: 'Fix it', threadId: 'a' });
    command({ type: 'send', text: 'New one', threadId: null });
    command({ type: 'stop', threadId: 'a' });
    command({ type: 'open', threadId: 'a' });
    await settle();
    expect(actions.send.mock.calls).toEqual([
      [[{ type: 'text', text: 'Fix it' }], 'a'],
      [[{ type: 'text', text: 'New one' }], undefined],
    ]);
    expect(actions.interrupt).toHaveBeenCalledWith('a');
    expect(appStore.getState().view).toEqual({ kind: 'thread', id: 'a' });
    expect(bridge.commands().filter((c) => c.cmd === 'pet_focus_main')).toHaveLength(1);
    command({ type: 'open', threadId: null });
    await settle();
    expect(appStore.getState().view).toEqual({ kind: 'home' });
  });

  const toolMeta = { _meta: { quarn_approval_kind: 'mcp_tool_call' } };
  const runningCall = {
    c: {
      turns: [{ id: 't', status: 'inProgress', error: null, items: [{ type: 'mcpToolCall', id: 'x', server: 'files', tool: 'rm', status: 'inProgress' }] }],
      plan: null,
      usage: null,
      pendingUser: [],
      hydrated: true,
    },
  };
  const cases: [string, ServerRequest, string, object | null, object?][] = [
    ['a command approval with its defaults', { id: 1, method: 'item/commandExecution/requestApproval', params: { threadId: 'c' } }, 'accept', { decision: 'accept' }],
    [
      'a command approval that offers the decision',
      { id: 1, method: 'item/commandExecution/requestApproval', params: { threadId: 'c', availableDecisions: ['decline', { acceptWithExecpolicyAmendment: {} }] } },
      'decline',
      { decision: 'decline' },
    ],
    [
      'a command approval that does not offer it',
      { id: 1, method: 'item/commandExecution/requestApproval', params: { threadId: 'c', availableDecisions: ['decline', 'cancel'] } },
      'accept',
      null,
    ],
    ['a file change', { id: 2, method: 'item/fileChange/requestApproval', params: { threadId: 'c' } }, 'decline', { decision: 'decline' }],
    [
      'a tool call, accepted',
      { id: 3, method: 'mcpServer/elicitation/request', params: { ...toolMeta, threadId: 'c', serverName: 'files' } },
      'accept',
      { action: 'accept', content: {}, _meta: null },
      runningCall,
    ],
    [
      'a tool call, declined',
      { id: 3, method: 'mcpServer/elicitation/request', params: { ...toolMeta, threadId: 'c', serverName: 'files' } },
      'decline',
      { action: 'decline', content: null, _meta: null },
      runningCall,
    ],
    ['a tool call that is not running (not quick)', { id: 3, method: 'mcpServer/elicitation/request', params: { ...toolMeta, threadId: 'c', serverName: 'files' } }, 'accept', null],
    ['a question', { id: 4, method: 'item/tool/requestUserInput', params: { threadId: 'c' } }, 'accept', null],
    ['a decision of its own', { id: 2, method: 'item/fileChange/requestApproval', params: { threadId: 'c' } }, 'sure', null],
  ];
  for (const [name, request, decision, result, states] of cases) {
    it(`answers ${name}: ${result ? 'sent' : 'opens the chat instead'}`, async () => {
      appStore.setState({ requests: [request], ...(states ? { states: states as never } : {}) });
      command({ type: 'answer', requestId: request.id, decision });
      await settle();
      if (result) {
        expect(actions.answer).toHaveBeenCalledWith(request, result);
        expect(appStore.getState().view).toEqual({ kind: 'home' });
      } else {
        expect(actions.answer).not.toHaveBeenCalled();
        expect(appStore.getState().view).toEqual({ kind: 'thread', id: 'c' });
        expect(bridge.commands().some((c) => c.cmd === 'pet_focus_main')).toBe(true);
      }
    });
  }

  it('does nothing for a request no longer pending', async () => {
    command({ type: 'answer', requestId: 99, decision: 'accept' });
    await settle();
    expect(actions.answer).not.toHaveBeenCalled();
  });

  it('shows a failed action in the main window', async () => {
    actions.interrupt.mockRejectedValue('the harness is gone');
    command({ type: 'stop', threadId: 'a' });
    await settle();
    await settle();
    expect(appStore.getState().error).toBe('the harness is gone');
  });
});

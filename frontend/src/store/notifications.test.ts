// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('./test_bridge')).nativeModule);

import { appStore } from './app_store';
import { initialState } from './initial';
import {
  NotificationQueue,
  afterDelivery,
  floodGapMs,
  holdLimitMs,
  applyNotification,
  applyNotifications,
  joinDeltas,
  type HarnessNotification,
} from './notifications';
import { emptyThreadState } from './reduce_thread';
import { resetTables, tables } from './tables';
import { bridge } from './test_bridge';
import type { Obj } from './types';

beforeEach(() => {
  bridge.reset();
  resetTables();
  appStore.setState(initialState());
  bridge.onRpc('thread/list', () => ({ data: [] }));
  bridge.onCommand('account_info', () => ({ token: 'valid' }));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('notificationQueue', () => {
  it('applies what one delivery pushed in one drain once its listeners are done, in order, and a later delivery apart', async () => {
    const drains: string[][] = [];
    const q = new NotificationQueue((batch) => drains.push(batch.map((n) => n.method)), afterDelivery, () => false);
    const before = performance.now();
    for (const m of ['a', 'b', 'c']) q.push({ method: m, params: null });
    expect(drains).toEqual([]);
    expect(q.arrivedAfter(before)).toBe(false);
    await Promise.resolve();
    expect(drains).toEqual([['a', 'b', 'c']]);
    expect(q.arrivedAfter(before)).toBe(true);
    q.push({ method: 'd', params: null });
    await Promise.resolve();
    expect(drains).toEqual([['a', 'b', 'c'], ['d']]);
  });

  it('in a flood, holds drains for the batches behind them until the last drain is floodGapMs old, and applies the first and the last at once', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const drains: string[][] = [];
    let behind = true;
    const q = new NotificationQueue((batch) => drains.push(batch.map((n) => n.method)), afterDelivery, () => behind);
    const deliver = async (...methods: string[]) => {
      for (const method of methods) q.push({ method, params: null });
      await Promise.resolve();
      vi.advanceTimersByTime(40);
    };
    await deliver('a');
    await deliver('b');
    await deliver('c');
    await deliver('d');
    behind = false;
    await deliver('e');
    expect(drains).toEqual([['a'], ['b', 'c', 'd'], ['e']]);
    // A pause between batches: the next is not part of the flood.
    vi.advanceTimersByTime(floodGapMs);
    behind = true;
    await deliver('f');
    expect(drains.at(-1)).toEqual(['f']);
  });

  it('applies held notifications when the batch said to be behind them does not come, and counts them as arriving until then', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'performance'] });
    const drains: string[][] = [];
    const q = new NotificationQueue((batch) => drains.push(batch.map((n) => n.method)), afterDelivery, () => true);
    q.push({ method: 'a', params: null });
    await Promise.resolve();
    q.push({ method: 'b', params: null });
    await Promise.resolve();
    expect(drains).toEqual([['a']]);
    vi.advanceTimersByTime(holdLimitMs - 1);
    expect(drains).toEqual([['a']]);
    // Work that waits for a pause in the stream keeps waiting.
    expect(q.arrivedAfter(performance.now())).toBe(true);
    vi.advanceTimersByTime(1);
    expect(drains).toEqual([['a'], ['b']]);
    expect(q.arrivedAfter(performance.now())).toBe(false);
  });
});

describe('applyNotifications', () => {
  const chatStart: HarnessNotification[] = [
    { method: 'thread/started', params: { thread: { id: 't', preview: 'p', status: { type: 'idle' } } } },
    { method: 'thread/status/changed', params: { threadId: 't', status: { type: 'active', activeFlags: [] } } },
    { method: 'turn/started', params: { threadId: 't', turn: { id: 'u', startedAt: 1 } } },
    { method: 'item/started', params: { threadId: 't', turnId: 'u', item: { type: 'agentMessage', id: 'a', text: '' } } },
    ...['Hel', 'lo', ' there'].map((delta) => ({
      method: 'item/agentMessage/delta',
      params: { threadId: 't', turnId: 'u', itemId: 'a', delta },
    })),
    { method: 'thread/tokenUsage/updated', params: { threadId: 't', tokenUsage: { total: 9 } } },
    { method: 'error', params: { error: { message: 'slow down' } } },
  ];
  const dataOf = () => {
    const { threads, states, error, requests, authenticated } = appStore.getState();
    return { threads, states, error, requests, authenticated };
  };

  it('applies a drain with one store update, ending where one-by-one application ends', () => {
    for (const n of chatStart) applyNotification(n.method, n.params);
    const oneByOne = dataOf();
    appStore.setState(initialState());

    const updates = vi.fn();
    const unsubscribe = appStore.subscribe(updates);
    applyNotifications(chatStart);
    unsubscribe();
    expect(updates).toHaveBeenCalledTimes(1);
    expect(dataOf()).toEqual(oneByOne);
    expect(appStore.getState().states.t.turns[0].items[0].text).toBe('Hello there');
  });

  it('keeps the state and every untouched record the same objects', () => {
    applyNotifications(chatStart);
    const before = appStore.getState();
    const updates = vi.fn();
    const unsubscribe = appStore.subscribe(updates);
    applyNotifications([
      { method: 'thread/compacted', params: { threadId: 't' } },
      { method: 'thread/status/changed', params: { threadId: 'zz', status: { type: 'idle' } } },
      { method: 'item/agentMessage/delta', params: { threadId: 't', turnId: 'u', itemId: 'a', delta: '' } },
      { method: 'mcpServer/startupStatus/updated', params: { threadId: 't', name: 'computer', status: 'ready' } },
    ]);
    expect(updates).not.toHaveBeenCalled();
    expect(appStore.getState()).toBe(before);

    applyNotifications([{ method: 'turn/started', params: { threadId: 'other', turn: { id: 'v' } } }]);
    const after = appStore.getState();
    expect(after.states.t).toBe(before.states.t);
    expect(after.threads).toBe(before.threads);
    unsubscribe();
  });

  it('applies the rest of a drain when one notification throws', () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const malformed = {
      get thread(): never {
        throw new Error('boom');
      },
    };
    applyNotifications([
      { method: 'account/updated', params: { authMode: 'apikey' } },
      { method: 'thread/started', params: malformed },
      { method: 'turn/started', params: { threadId: 't', turn: { id: 'u' } } },
    ]);
    expect(spy).toHaveBeenCalledTimes(1);
    expect(appStore.getState().authenticated).toBe(true);
    expect(appStore.getState().states.t.turns.map((t) => t.id)).toEqual(['u']);
    spy.mockRestore();
  });

  it('starts the actions of a drain in order once the store holds the whole drain', async () => {
    tables.lastAccountRefresh = Date.now() - 2 * 60_000;
    const seen: string[] = [];
    const unsubscribe = appStore.subscribe((s) => seen.push(`update ${s.states.t?.turns[0]?.status}`));
    const invoked = () => bridge.calls.map((c) => (c.cmd === 'rpc' ? c.args.method : c.cmd));
    applyNotifications([
      { method: 'turn/started', params: { threadId: 't', turn: { id: 'u' } } },
      { method: 'turn/completed', params: { threadId: 't', turn: { id: 'u', status: 'completed' } } },
      { method: 'turn/completed', params: { threadId: 't', turn: { id: 'u', status: 'completed' } } },
    ]);
    seen.push(...invoked());
    unsubscribe();
    expect(seen).toEqual(['update completed', 'thread/list', 'account_info', 'thread/list']);
    await vi.waitFor(() => expect(appStore.getState().account).toEqual({ token: 'valid' }));
  });
});

describe('joinDeltas', () => {
  const d = (delta: unknown, extra: Obj = {}, method = 'item/agentMessage/delta'): HarnessNotification => ({
    method,
    params: { threadId: 't', turnId: 'u', itemId: 'a', delta, ...extra },
  });
  const deltasOf = (ns: HarnessNotification[]) => ns.map((n) => `${n.method.split('/').pop()} ${(n.params as Obj).delta}`);
  const cases: [string, HarnessNotification[], string[]][] = [
    ['a run to one item', [d('a'), d('b'), d('c')], ['delta abc']],
    ['another item ends the run', [d('a'), d('b', { itemId: 'x' }), d('c')], ['delta a', 'delta b', 'delta c']],
    ['another thread ends the run', [d('a'), d('b', { threadId: 'x' })], ['delta a', 'delta b']],
    ['another notification ends the run', [d('a'), { method: 'turn/started', params: { threadId: 't' } }, d('b'), d('c')],
      ['delta a', 'started undefined', 'delta bc']],
    ['another kind of delta ends the run', [d('a'), d('b', {}, 'item/plan/delta')], ['delta a', 'delta b']],
    ['another summary ends the run',
      [d('a', { summaryIndex: 0 }, 'item/reasoning/summaryTextDelta'), d('b', { summaryIndex: 0 }, 'item/reasoning/summaryTextDelta'),
        d('c', { summaryIndex: 1 }, 'item/reasoning/summaryTextDelta')],
      ['summaryTextDelta ab', 'summaryTextDelta c']],
    ['a delta that is not text is left alone', [d('a'), d(7), d('b')], ['delta a', 'delta 7', 'delta b']],
  ];
  it.each(cases)('%s', (_, batch, expected) => {
    expect(deltasOf(joinDeltas(batch))).toEqual(expected);
  });

  it('ends a drain of joined deltas where one-by-one application ends', () => {
    const start: HarnessNotification[] = [
      { method: 'turn/started', params: { threadId: 't', turn: { id: 'u' } } },
      { method: 'item/started', params: { threadId: 't', turnId: 'u', item: { type: 'reasoning', id: 'a' } } },
    ];
    const deltas = [
      d('x', { summaryIndex: 1 }, 'item/reasoning/summaryTextDelta'),
      d('y', { summaryIndex: 1 }, 'item/reasoning/summaryTextDelta'),
      d('z', {}, 'item/reasoning/summaryTextDelta'),
      d('w', {}, 'item/reasoning/summaryTextDelta'),
      d('q', {}, 'item/reasoning/textDelta'),
    ];
    for (const n of [...start, ...deltas]) applyNotification(n.method, n.params);
    const oneByOne = appStore.getState().states;
    appStore.setState(initialState());
    applyNotifications([...start, ...deltas]);
    expect(appStore.getState().states).toEqual(oneByOne);
    expect(oneByOne.t.turns[0].items[0]).toMatchObject({ summary: ['', 'xyzw'], content: ['q'] });
  });
});

describe('applyNotification', () => {
  const thread = (id: string, extra: Obj = {}) => ({ id, preview: 'p', status: { type: 'idle' }, ...extra });

  it('stores started threads without turns, keeping an old preview over an empty one', () => {
    applyNotification('thread/started', { thread: thread('t1', { turns: [{ id: 'x' }], preview: 'hello', cwd: '/a' }) });
    expect(appStore.getState().threads.t1).toEqual({ id: 't1', preview: 'hello', status: { type: 'idle' }, cwd: '/a', turns: [] });
    applyNotification('thread/started', { thread: { id: 't1', preview: '', name: 'N' } });
    expect(appStore.getState().threads.t1).toMatchObject({ preview: 'hello', name: 'N', cwd: '/a' });
    applyNotification('thread/started', { thread: { id: 't2' } });
    expect(appStore.getState().threads.t2.preview).toBe('');
    expect(appStore.getState().states).toEqual({});
  });

  it('changes status and names only of known threads', () => {
    appStore.setState({ threads: { t1: thread('t1') } });
    const before = appStore.getState();
    applyNotification('thread/status/changed', { threadId: 'zz', status: { type: 'active' } });
    applyNotification('thread/name/updated', { threadId: 'zz', threadName: 'x' });
    expect(appStore.getState()).toBe(before);
    applyNotification('thread/status/changed', { threadId: 't1', status: { type: 'active', activeFlags: [] } });
    expect(appStore.getState().threads.t1.status).toEqual({ type: 'active', activeFlags: [] });
    const cases: [Obj, string | null][] = [
      [{ threadName: 'A', name: 'B' }, 'A'],
      [{ name: 'B' }, 'B'],
      [{}, null],
    ];
    for (const [p, name] of cases) {
      applyNotification('thread/name/updated', { threadId: 't1', ...p });
      expect(appStore.getState().threads.t1.name).toBe(name);
    }
  });

  it('removes a resolved request by strict id equality', () => {
    const r = (id: unknown) => ({ id, method: 'item/commandExecution/requestApproval', params: {} });
    appStore.setState({ requests: [r(1), r('1'), r(2)] });
    applyNotification('serverRequest/resolved', { requestId: 1 });
    expect(appStore.getState().requests.map((x) => x.id)).toEqual(['1', 2]);
  });

  it('follows the account mode', () => {
    const cases: [Obj, boolean][] = [
      [{ authMode: 'apikey' }, true],
      [{ authMode: '' }, false],
      [{ authMode: null }, false],
      [{}, false],
    ];
    for (const [p, expected] of cases) {
      applyNotification('account/updated', p);
      expect(appStore.getState().authenticated).toBe(expected);
    }
  });

  it('shows harness errors that will not be retried', () => {
    const cases: [Obj, string | null][] = [
      [{ willRetry: true, error: { message: 'retrying' } }, null],
      [{ error: {} }, null],
      [{ willRetry: false, error: { message: 'quota exceeded' } }, 'quota exceeded'],
    ];
    for (const [p, expected] of cases) {
      applyNotification('error', p);
      expect(appStore.getState().error).toBe(expected);
    }
  });

  it('reports a tool-server sign-in error only when it failed', () => {
    vi.useFakeTimers();
    vi.setSystemTime(5000);
    applyNotification('mcpServer/oauthLogin/completed', { name: 'x', success: true });
    expect(appStore.getState()).toMatchObject({ mcpLoginAt: 5000, error: null });
    applyNotification('mcpServer/oauthLogin/completed', { name: 'x', success: false, error: 'denied' });
    expect(appStore.getState().error).toBe('denied');
    appStore.setState({ error: null });
    applyNotification('mcpServer/oauthLogin/completed', { name: 'x', success: false });
    expect(appStore.getState().error).toBe('MCP sign-in failed.');
  });

  it('records the computer tool server start per thread without creating chat state', () => {
    const cases: [string, string, string | undefined][] = [
      ['computer', 'ready', 'ready'],
      ['computer', 'failed', 'failed'],
      ['computer', 'cancelled', 'failed'],
      ['computer', 'starting', 'pending'],
      ['workspace', 'failed', undefined],
    ];
    for (const [name, status, expected] of cases) {
      tables.computerStartup.clear();
      applyNotification('mcpServer/startupStatus/updated', { threadId: 't', name, status });
      expect(tables.computerStartup.get('t')).toBe(expected);
    }
    expect(appStore.getState().states).toEqual({});
  });

  it('creates chat state only when a notification changes it', () => {
    const before = appStore.getState();
    applyNotification('thread/compacted', { threadId: 't' });
    applyNotification('item/started', { item: { type: 'agentMessage', id: 'i' }, turnId: 'u' });
    expect(appStore.getState()).toBe(before);
    applyNotification('turn/started', { threadId: 't', turn: { id: 'u' } });
    const states = appStore.getState().states;
    expect(states.t.turns).toEqual([{ id: 'u', items: [], status: 'inProgress', error: null, startedAt: undefined }]);
    applyNotification('item/agentMessage/delta', { threadId: 't', turnId: 'u', itemId: 'missing', delta: 'x' });
    expect(appStore.getState().states).toBe(states);
  });

  it('records the outcome of a finished turn and refreshes the account at most once a minute', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    tables.lastAccountRefresh = 1_000_000 - 70_000;
    appStore.setState({ states: { t: { ...emptyThreadState(), turns: [{ id: 'u', items: [], status: 'inProgress', error: null }] } } });
    applyNotification('turn/completed', { threadId: 't', turn: { id: 'u', status: 'completed' } });
    vi.setSystemTime(1_000_000 + 30_000);
    applyNotification('turn/completed', { threadId: 't', turn: { id: 'u', status: 'completed' } });
    await vi.runAllTimersAsync();
    expect(appStore.getState().lastOutcome).toEqual({ status: 'completed', at: 1_030_000, threadId: 't' });
    expect(appStore.getState().states.t.turns[0].status).toBe('completed');
    expect(bridge.commands().filter((c) => c.cmd === 'account_info').length).toBe(1);
    expect(bridge.methods().filter((m) => m === 'thread/list').length).toBe(2);
    expect(tables.lastAccountRefresh).toBe(1_000_000);
  });

  it.each([
    ['one by one', (ns: HarnessNotification[]) => ns.forEach((n) => applyNotification(n.method, n.params))],
    ['in one drain', applyNotifications],
  ])('hands a turn to the computer model when the computer tools are first used (%s)', async (_, apply) => {
    appStore.setState({
      computerSkill: '/s/SKILL.md',
      model: 'blind',
      models: [
        { id: 'blind', displayName: 'Blind' },
        { id: 'kimi-k3.1', displayName: 'Kimi', inputModalities: ['image'] },
      ],
    });
    tables.lastModel.set('t', 'blind');
    // The harness stops the turn a moment after it is asked to.
    bridge.onRpc('turn/interrupt', (p) => {
      setTimeout(() => applyNotification('turn/completed', { threadId: p.threadId, turn: { id: p.turnId, status: 'interrupted' } }), 0);
      return {};
    });
    bridge.onRpc('turn/start', () => ({}));
    const toolCall = { threadId: 't', turnId: 'u', item: { type: 'mcpToolCall', id: 'm', server: 'computer', tool: 'click' } };
    apply([
      { method: 'item/started', params: toolCall },
      { method: 'item/started', params: { ...toolCall, item: { ...toolCall.item, id: 'm2' } } },
    ]);
    await vi.waitFor(() => expect(bridge.methods()).toContain('turn/start'));
    expect(bridge.paramsOf('turn/interrupt')).toEqual([{ threadId: 't', turnId: 'u' }]);
    expect(bridge.paramsOf('turn/start')[0]).toMatchObject({ threadId: 't', model: 'kimi-k3.1' });
  });
});

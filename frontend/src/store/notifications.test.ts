// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('./test_bridge')).nativeModule);

import { appStore } from './app_store';
import { initialState } from './initial';
import { NotificationQueue, applyNotification } from './notifications';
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
  it('applies a burst in one drain 16 ms after its first notification, in order', () => {
    vi.useFakeTimers();
    const applied: [number, string][] = [];
    const q = new NotificationQueue((m) => applied.push([Date.now(), m]));
    const t0 = Date.now();
    q.push({ method: 'a', params: null });
    vi.advanceTimersByTime(5);
    q.push({ method: 'b', params: null });
    vi.advanceTimersByTime(10);
    expect(applied).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(applied).toEqual([
      [t0 + 16, 'a'],
      [t0 + 16, 'b'],
    ]);
    vi.advanceTimersByTime(4);
    q.push({ method: 'c', params: null });
    vi.advanceTimersByTime(15);
    expect(applied.length).toBe(2);
    vi.advanceTimersByTime(1);
    expect(applied[2]).toEqual([t0 + 36, 'c']);
  });

  it('applies the rest of a batch when one notification throws', () => {
    vi.useFakeTimers();
    const applied: string[] = [];
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const q = new NotificationQueue((m) => {
      if (m === 'bad') throw new Error('boom');
      applied.push(m);
    });
    q.push({ method: 'bad', params: null });
    q.push({ method: 'good', params: null });
    vi.advanceTimersByTime(16);
    expect(applied).toEqual(['good']);
    spy.mockRestore();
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

  it('hands a turn to the computer model when the computer tools are first used', async () => {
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
    applyNotification('item/started', toolCall);
    applyNotification('item/started', { ...toolCall, item: { ...toolCall.item, id: 'm2' } });
    await vi.waitFor(() => expect(bridge.methods()).toContain('turn/start'));
    expect(bridge.paramsOf('turn/interrupt')).toEqual([{ threadId: 't', turnId: 'u' }]);
    expect(bridge.paramsOf('turn/start')[0]).toMatchObject({ threadId: 't', model: 'kimi-k3.1' });
  });
});

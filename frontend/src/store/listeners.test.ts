// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('./test_bridge')).nativeModule);

import { appStore } from './app_store';
import { initialState } from './initial';
import { listenToHarness, startApp } from './listeners';
import { resetTables, subscribeTerminalOutput } from './tables';
import { bridge } from './test_bridge';

const registrationOrder = [
  'rpc-notification',
  'rpc-request',
  'server-status',
  'login-url',
  'terminal-output',
  'terminal-opened',
  'terminal-exit',
  'terminal-closed',
  'browser-state',
  'workspace-approval',
  'workspace-approval-closed',
  'workspace-open',
  'automations-changed',
];

beforeEach(() => {
  bridge.reset();
  resetTables();
  appStore.setState(initialState());
});

async function started(status: unknown = { state: 'starting' }) {
  bridge.onCommand('server_status', () => status);
  await listenToHarness();
}

describe('listenToHarness', () => {
  it('registers the thirteen listeners in order, then reads the status', async () => {
    await started({ state: 'stopped', message: 'gone' });
    expect(bridge.registered).toEqual(registrationOrder);
    expect(bridge.commands().map((c) => c.cmd)).toEqual(['server_status']);
    expect(appStore.getState().server).toEqual({ state: 'stopped', message: 'gone' });
  });

  it('syncs when the harness is already ready, and reports a failed sync', async () => {
    bridge.onCommand('no_project_dir', () => '/home/u/Brivane/Chats');
    // model/list has no answer, so the sync fails at its fourth step.
    await started({ state: 'ready', binary: '/b', home: '/h', userAgent: 'ua' });
    expect(bridge.methods().slice(0, 1)).toEqual(['model/list']);
    expect(appStore.getState().error).toBe('no harness answer for model/list');
  });

  it('syncs once when the harness becomes ready while the status is asked for', async () => {
    const ready = { state: 'ready', binary: '/b', home: '/h', userAgent: 'ua' };
    bridge.onCommand('no_project_dir', () => '/home/u/Brivane/Chats');
    bridge.onCommand('server_status', () => {
      bridge.fire('server-status', ready);
      return ready;
    });
    await listenToHarness();
    expect(bridge.commands().filter((c) => c.cmd === 'no_project_dir')).toHaveLength(1);
    // The event after the answer reports the same "ready" once more.
    bridge.fire('server-status', ready);
    await Promise.resolve();
    expect(bridge.commands().filter((c) => c.cmd === 'no_project_dir')).toHaveLength(1);
    // A restart is a new "ready", with its own sync.
    bridge.fire('server-status', { state: 'starting' });
    bridge.fire('server-status', ready);
    await Promise.resolve();
    expect(bridge.commands().filter((c) => c.cmd === 'no_project_dir')).toHaveLength(2);
  });

  it('shows a failure to register in the error alert', async () => {
    bridge.onCommand('server_status', () => {
      throw 'the window is gone';
    });
    bridge.onCommand('pet_set_visible', () => null);
    await startApp();
    expect(appStore.getState().error).toBe('the window is gone');
  });
});

describe('server requests', () => {
  beforeEach(async () => {
    bridge.onCommand('rpc_respond', () => null);
    bridge.onCommand('rpc_respond_error', () => null);
    await started();
    bridge.calls = [];
  });

  it('answers the current time at once without storing the request', async () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_700_000_123_999);
    bridge.fire('rpc-request', { id: 5, method: 'currentTime/read', params: {} });
    vi.useRealTimers();
    expect(bridge.calls).toEqual([{ cmd: 'rpc_respond', args: { id: 5, result: { currentTimeAt: 1_700_000_123 } } }]);
    expect(appStore.getState().requests).toEqual([]);
  });

  it('refuses methods the page does not handle', () => {
    bridge.fire('rpc-request', { id: 'x-1', method: 'item/teleport/request', params: { threadId: 't' } });
    expect(bridge.calls).toEqual([
      { cmd: 'rpc_respond_error', args: { id: 'x-1', code: -32601, message: 'Brivane Desktop cannot handle item/teleport/request' } },
    ]);
    expect(appStore.getState().requests).toEqual([]);
  });

  it('ignores a failure to answer', async () => {
    bridge.onCommand('rpc_respond_error', () => {
      throw 'the Brivane harness is not running';
    });
    bridge.fire('rpc-request', { id: 1, method: 'nope', params: {} });
    await new Promise((r) => setTimeout(r, 0));
    expect(appStore.getState().error).toBeNull();
  });

  const kept = [
    'item/commandExecution/requestApproval',
    'item/fileChange/requestApproval',
    'item/permissions/requestApproval',
    'item/tool/requestUserInput',
    'mcpServer/elicitation/request',
  ];
  it.each(kept)('keeps %s whole, in arrival order', (method) => {
    const first = { id: 1, method, params: { threadId: 't' }, extra: true };
    const second = { id: 2, method, params: {} };
    bridge.fire('rpc-request', first);
    bridge.fire('rpc-request', second);
    expect(appStore.getState().requests).toEqual([first, second]);
    expect(bridge.calls).toEqual([]);
  });

  it('stores a request before a resolution delivered earlier in its batch is applied', async () => {
    bridge.fire('rpc-notification', { method: 'serverRequest/resolved', params: { threadId: 't', requestId: 9 } });
    bridge.fire('rpc-request', { id: 9, method: 'item/fileChange/requestApproval', params: {} });
    expect(appStore.getState().requests.length).toBe(1);
    await Promise.resolve();
    expect(appStore.getState().requests).toEqual([]);
  });
});

describe('other events', () => {
  beforeEach(async () => {
    await started();
  });

  it('keeps the sign-in state when the sign-in address arrives', () => {
    appStore.setState({ login: { active: true, url: null, error: null } });
    bridge.fire('login-url', 'https://example.invalid/login');
    expect(appStore.getState().login).toEqual({ active: true, url: 'https://example.invalid/login', error: null });
  });

  it('follows server status and syncs once on every ready', async () => {
    const syncOnReady = vi.fn(async () => undefined);
    appStore.setState({ syncOnReady });
    bridge.fire('server-status', { state: 'starting' });
    expect(syncOnReady).not.toHaveBeenCalled();
    bridge.fire('server-status', { state: 'ready', binary: 'b', home: 'h', userAgent: 'u' });
    // Every start passes through "starting": a "ready" seen twice in a row is one "ready".
    bridge.fire('server-status', { state: 'ready', binary: 'b', home: 'h', userAgent: 'u' });
    expect(syncOnReady).toHaveBeenCalledTimes(1);
    bridge.fire('server-status', { state: 'starting' });
    bridge.fire('server-status', { state: 'ready', binary: 'b', home: 'h', userAgent: 'u' });
    expect(syncOnReady).toHaveBeenCalledTimes(2);
    expect(appStore.getState().server.state).toBe('ready');
  });

  it('re-reads automations when they change', async () => {
    bridge.onCommand('automation_list', () => [{ id: 'a' }]);
    bridge.fire('automations-changed', null);
    await vi.waitFor(() => expect(appStore.getState().automations).toEqual([{ id: 'a' }]));
  });

  it('tracks the dock terminals', () => {
    const term = (id: number, running = true) => ({ id, title: 'sh', cwd: '/', running });
    bridge.fire('terminal-opened', term(1));
    bridge.fire('terminal-opened', term(2));
    bridge.fire('terminal-opened', term(1));
    expect(appStore.getState().dockTerminals.map((t) => t.id)).toEqual([2, 1]);
    expect(appStore.getState().activeTerminal).toBe(1);
    bridge.fire('terminal-exit', { id: 2 });
    expect(appStore.getState().dockTerminals[0]).toEqual(term(2, false));
    const before = appStore.getState();
    bridge.fire('terminal-exit', { id: 42 });
    expect(appStore.getState()).toBe(before);
    appStore.setState({ activeTerminal: 2 });
    bridge.fire('terminal-closed', { id: 1 });
    expect(appStore.getState().activeTerminal).toBe(2);
    bridge.fire('terminal-opened', term(3));
    bridge.fire('terminal-closed', { id: 3 });
    expect(appStore.getState().activeTerminal).toBe(2);
    bridge.fire('terminal-closed', { id: 2 });
    expect(appStore.getState()).toMatchObject({ dockTerminals: [], activeTerminal: null });
  });

  it('hands terminal output to the registered sink only', () => {
    const got: [string, number][] = [];
    const first = vi.fn();
    const unsubscribeFirst = subscribeTerminalOutput(4, first);
    subscribeTerminalOutput(4, (data, end) => got.push([data, end]));
    unsubscribeFirst();
    bridge.fire('terminal-output', { id: 4, data: 'ls\r\n', end: 4 });
    bridge.fire('terminal-output', { id: 5, data: 'x', end: 1 });
    expect(got).toEqual([['ls\r\n', 4]]);
    expect(first).not.toHaveBeenCalled();
  });

  it('follows the browser and workspace approvals', () => {
    const browser = { tabs: [{ id: 1, url: 'about:blank', title: '', loading: false }], active: 1 };
    bridge.fire('browser-state', browser);
    expect(appStore.getState().browser).toEqual(browser);
    const approval = (id: string) => ({ id, title: 'Run', detail: 'ls', sessionLabel: 'Allow for this chat' });
    bridge.fire('workspace-approval', approval('a'));
    bridge.fire('workspace-approval', approval('b'));
    bridge.fire('workspace-approval-closed', 'a');
    expect(appStore.getState().workspaceApprovals).toEqual([approval('b')]);
  });

  const opens: [unknown, string | null, string | null][] = [
    [{ pane: 'files', path: '/p/a.txt' }, 'files', '/p/a.txt'],
    [{ pane: 'terminal', path: null }, 'terminal', null],
    [{ pane: 'browser' }, 'browser', null],
    [{ pane: 'mystery', path: '/x' }, null, null],
  ];
  it.each(opens)('opens the dock for %j', (payload, dock, selected) => {
    appStore.setState({ panelOpen: true });
    bridge.fire('workspace-open', payload);
    expect(appStore.getState().dock).toBe(dock);
    expect(appStore.getState().filesSelected).toBe(selected);
    expect(appStore.getState().panelOpen).toBe(dock === null);
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { resetTables } from '../store/tables';
import { bridge } from '../store/test_bridge';
import type { ServerStatus, ThreadRecord } from '../store/types';
import { AppRoot } from './app_root';
import { logoutText } from './logout_dialog';
import { shortcutFor, type KeyPress } from './shortcuts';
import { StartupGate, installLogLimit } from './startup_gate';

const s = () => appStore.getState();
const ready: ServerStatus = { state: 'ready', binary: '/usr/bin/brivane', home: '/home/u/.brivane', userAgent: 'brivane/1' };

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  resetTables();
  appStore.setState(initialState());
  bridge.onCommand('workspace_files_view', () => null);
});
afterEach(cleanup);

describe('StartupGate', () => {
  const heading = () => screen.queryByRole('heading', { level: 1 })?.textContent ?? null;
  const cases: { name: string; server: ServerStatus; authenticated: boolean | null; expected: string | null }[] = [
    { name: 'starting', server: { state: 'starting' }, authenticated: null, expected: 'Starting the Brivane harness' },
    { name: 'no harness', server: { state: 'missingBinary' }, authenticated: null, expected: 'Brivane CLI not found' },
    { name: 'stopped', server: { state: 'stopped', message: 'panic: out of cheese' }, authenticated: true, expected: 'The harness stopped' },
    { name: 'ready, sign-in unknown', server: ready, authenticated: null, expected: null },
    { name: 'ready and signed in', server: ready, authenticated: true, expected: null },
    { name: 'ready and signed out', server: ready, authenticated: false, expected: 'Sign in to Brivane' },
  ];
  it.each(cases)('$name', ({ server, authenticated, expected }) => {
    appStore.setState({ server, authenticated });
    render(<StartupGate />);
    expect(heading()).toBe(expected);
  });

  it('shows the standard-error tail of a stopped harness and restarts it', async () => {
    bridge.onCommand('restart_server', () => {
      throw 'the harness is being restarted';
    });
    appStore.setState({ server: { state: 'stopped', message: 'line 1\nline 2' } });
    render(<StartupGate />);
    expect(document.querySelector('.log-block')?.textContent).toBe('line 1\nline 2');
    fireEvent.click(screen.getByRole('button', { name: 'Restart' }));
    await vi.waitFor(() => expect(s().error).toBe('the harness is being restarted'));
  });

  it('installs with the streamed log, keeping the last lines, and offers a retry after a failure', async () => {
    let finish: (fail: boolean) => void = () => undefined;
    bridge.onCommand('install_brivane', () => new Promise((resolve, reject) => (finish = (fail) => (fail ? reject('The installer exited with code 3.') : resolve(null)))));
    appStore.setState({ server: { state: 'missingBinary' } });
    render(<StartupGate />);
    expect(screen.getByText(/needs the Brivane CLI/)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Install Brivane CLI' }));
    await screen.findByRole('heading', { name: 'Installing the Brivane CLI' });
    await vi.waitFor(() => expect(bridge.registered).toContain('install-log'));
    act(() => {
      for (let i = 1; i <= 250; i++) bridge.fire('install-log', `line ${i}`);
    });
    const log = document.querySelector('.log-block')?.textContent ?? '';
    expect(log.split('\n').length).toBe(installLogLimit);
    expect(log.startsWith('line 51\n')).toBe(true);
    expect(log.endsWith('line 250')).toBe(true);
    expect(screen.queryByRole('button', { name: 'Locate brivane' })).toBeNull();

    await act(async () => finish(true));
    expect(heading()).toBe('Brivane CLI not found');
    expect(screen.getByText('The install did not finish. Try again, or locate brivane yourself.')).toBeTruthy();
    expect(document.querySelector('.log-block')?.textContent).toBe('The installer exited with code 3.');
    // The listener is gone once the attempt ended.
    act(() => bridge.fire('install-log', 'late'));
    expect(document.querySelector('.log-block')?.textContent).toBe('The installer exited with code 3.');
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
  });

  it('points the app at a chosen executable', async () => {
    bridge.onCommand('plugin:dialog|open', () => '/opt/brivane/bin/brivane');
    bridge.onCommand('set_brivane_path', () => null);
    appStore.setState({ server: { state: 'missingBinary' } });
    render(<StartupGate />);
    fireEvent.click(screen.getByRole('button', { name: 'Locate brivane' }));
    await vi.waitFor(() => expect(bridge.commands().map((c) => c.cmd)).toContain('set_brivane_path'));
    expect(bridge.commands().slice(-2)).toEqual([
      { cmd: 'plugin:dialog|open', args: { title: 'Locate the brivane executable' } },
      { cmd: 'set_brivane_path', args: { path: '/opt/brivane/bin/brivane' } },
    ]);
  });

  it('changes nothing when the dialog is cancelled', async () => {
    bridge.onCommand('plugin:dialog|open', () => null);
    appStore.setState({ server: { state: 'stopped', message: '' } });
    render(<StartupGate />);
    fireEvent.click(screen.getByRole('button', { name: 'Use another binary' }));
    await vi.waitFor(() => expect(bridge.commands().length).toBe(1));
    await act(() => Promise.resolve());
    expect(bridge.commands().map((c) => c.cmd)).toEqual(['plugin:dialog|open']);
  });

  it('signs in through the browser and can cancel', async () => {
    bridge.onCommand('account_login', () => new Promise(() => undefined));
    bridge.onCommand('account_login_cancel', () => null);
    bridge.onCommand('plugin:opener|open_url', () => null);
    appStore.setState({ server: ready, authenticated: false, login: { active: false, url: null, error: 'sign-in timed out' } });
    render(<StartupGate />);
    expect(screen.getByText('sign-in timed out')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Sign in with browser' }));
    await screen.findByText('Waiting for you to finish in the browser');
    expect(screen.queryByRole('button', { name: 'Open sign-in page' })).toBeNull();
    act(() => appStore.setState((st) => ({ login: { ...st.login, url: 'https://auth.example/device' } })));
    fireEvent.click(screen.getByRole('button', { name: 'Open sign-in page' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await vi.waitFor(() => expect(bridge.commands().map((c) => c.cmd)).toContain('account_login_cancel'));
    expect(bridge.commands()).toContainEqual({ cmd: 'plugin:opener|open_url', args: { url: 'https://auth.example/device' } });
  });
});

describe('shortcuts', () => {
  const press = (key: string, mods: Partial<KeyPress> = {}): KeyPress => ({ key, ctrlKey: true, altKey: false, shiftKey: false, inTerminal: false, ...mods });
  const cases: [string, KeyPress, string | null][] = [
    ['Ctrl+`', press('`', { code: 'Backquote' }), 'toggleTerminal'],
    ['Ctrl+` in the terminal', press('`', { inTerminal: true }), 'toggleTerminal'],
    ['Ctrl+Shift+` by its key code', press('~', { code: 'Backquote', shiftKey: true }), 'toggleTerminal'],
    ['Ctrl+N in the terminal', press('n', { inTerminal: true }), null],
    ['Ctrl+Alt+P', press('p', { altKey: true }), 'togglePet'],
    ['Ctrl+Alt+P in the terminal', press('p', { altKey: true, inTerminal: true }), null],
    ['Ctrl+,', press(','), 'settings'],
    ['Ctrl+N', press('n'), 'newChat'],
    ['Ctrl+N with caps lock', press('N'), 'newChat'],
    ['Ctrl+Shift+N', press('N', { shiftKey: true }), null],
    ['Ctrl+Alt+N', press('n', { altKey: true }), null],
    ['Ctrl+B', press('b'), 'toggleSidebar'],
    ['Ctrl+J', press('j'), 'togglePanel'],
    ['Ctrl+K', press('k'), null],
    ['N without Ctrl', press('n', { ctrlKey: false }), null],
  ];
  it.each(cases)('%s', (_name, key, expected) => {
    expect(shortcutFor(key)).toBe(expected);
  });
});

function thread(id: string, extra: Partial<ThreadRecord> = {}): ThreadRecord {
  return { id, preview: `chat ${id}`, updatedAt: Math.floor(Date.now() / 1000) - 120, status: { type: 'idle' }, ...extra };
}

describe('the frame', () => {
  beforeEach(() => {
    appStore.setState({ server: ready, authenticated: true });
  });

  it('handles the window shortcuts and suppresses their default action', () => {
    render(<AppRoot />);
    const key = (init: KeyboardEventInit, target: EventTarget = document.body) => {
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
      act(() => void target.dispatchEvent(event));
      return event.defaultPrevented;
    };
    expect(key({ key: 'b', ctrlKey: true })).toBe(true);
    expect(s().sidebarOpen).toBe(false);
    expect(key({ key: 'j', ctrlKey: true })).toBe(true);
    expect(s().panelOpen).toBe(true);
    expect(key({ key: ',', ctrlKey: true })).toBe(true);
    expect(s().view).toEqual({ kind: 'settings' });
    expect(key({ key: 'N', ctrlKey: true, shiftKey: true })).toBe(false);
    expect(s().view).toEqual({ kind: 'settings' });
    expect(key({ key: 'p', ctrlKey: true, altKey: true })).toBe(true);
    expect(s().pet.visible).toBe(false);
    expect(JSON.parse(localStorage.getItem('pet') ?? '{}').visible).toBe(false);

    // Inside the terminal only Ctrl+` is taken; the terminal keeps the rest.
    const term = document.createElement('div');
    term.className = 'xterm';
    const input = document.createElement('textarea');
    term.appendChild(input);
    document.body.appendChild(term);
    expect(key({ key: 'n', ctrlKey: true }, input)).toBe(false);
    expect(s().view).toEqual({ kind: 'settings' });
    expect(key({ key: '`', code: 'Backquote', ctrlKey: true }, input)).toBe(true);
    expect(s().dock).toBe('terminal');
    expect(s().panelOpen).toBe(false);
    expect(key({ key: 'n', ctrlKey: true })).toBe(true);
    expect(s().view).toEqual({ kind: 'home' });
    term.remove();
  });

  it('lists top-level chats newest first and searches them', () => {
    // The page's clock stands still, so "59 s ago" stays under a minute however long rendering takes.
    vi.useFakeTimers({ toFake: ['Date'] });
    onTestFinished(() => {
      vi.useRealTimers();
    });
    const now = 1_770_000_000;
    vi.setSystemTime(now * 1000);
    appStore.setState({
      threads: {
        a: thread('a', { name: 'Fix login', updatedAt: now - 59 }),
        b: thread('b', { preview: '$review   check the parser', updatedAt: now - 3600 }),
        c: thread('c', { preview: 'subagent work', parentThreadId: 'a', updatedAt: now }),
        d: thread('d', { preview: '', name: null, updatedAt: now - 8 * 86400 }),
      },
    });
    render(<AppRoot />);
    const list = () => within(screen.getByRole('list', { name: 'Recents' })).getAllByRole('listitem');
    const titles = () => list().map((row) => row.querySelector('.chat-row-open')?.textContent);
    expect(titles()).toEqual(['Fix login', 'check the parser', 'New chat']);
    const times = list().map((row) => row.querySelector('.chat-row-status')?.textContent);
    expect(times.slice(0, 2)).toEqual(['now', '1h']);
    expect(times[2]).not.toMatch(/^\d+[mhd]$|^now$/);

    fireEvent.click(screen.getByRole('button', { name: 'Search chats' }));
    const field = screen.getByPlaceholderText('Search chats');
    expect(document.activeElement).toBe(field);
    fireEvent.change(field, { target: { value: '  PARSER ' } });
    expect(titles()).toEqual(['check the parser']);
    fireEvent.change(field, { target: { value: 'subagent' } });
    expect(screen.getByText('No matches')).toBeTruthy();
    // Closing the search clears it.
    fireEvent.click(screen.getByRole('button', { name: 'Search chats' }));
    fireEvent.click(screen.getByRole('button', { name: 'Search chats' }));
    expect((screen.getByPlaceholderText('Search chats') as HTMLInputElement).value).toBe('');
    expect(titles().length).toBe(3);
  });

  it('shows each chat as waiting for the user, running or idle', () => {
    appStore.setState({
      threads: {
        asks: thread('asks'),
        flagged: thread('flagged', { status: { type: 'active', activeFlags: ['waitingOnApproval'] } }),
        runs: thread('runs', { status: { type: 'active', activeFlags: [] } }),
        rests: thread('rests'),
      },
      requests: [{ id: 1, method: 'item/commandExecution/requestApproval', params: { threadId: 'asks' } }],
    });
    render(<AppRoot />);
    const statusOf = (title: string) => screen.getByTitle(title).closest('li')!.querySelector('.chat-row-status')!;
    expect(statusOf('chat asks').querySelector('.status-dot.warn')).not.toBeNull();
    expect(statusOf('chat flagged').querySelector('.status-dot.warn')).not.toBeNull();
    expect(within(statusOf('chat runs') as HTMLElement).getByRole('img', { name: 'Running' })).toBeTruthy();
    expect(statusOf('chat rests').textContent).toBe('2m');
  });

  it('opens and archives chats from the sidebar', async () => {
    bridge.onRpc('thread/read', () => ({ thread: { id: 'a', turns: [] } }));
    bridge.onRpc('thread/archive', () => {
      throw 'archive failed';
    });
    appStore.setState({ threads: { a: thread('a') } });
    render(<AppRoot />);
    fireEvent.click(screen.getByRole('button', { name: 'chat a' }));
    expect(s().view).toEqual({ kind: 'thread', id: 'a' });
    fireEvent.click(screen.getByRole('button', { name: 'Archive chat' }));
    await screen.findByRole('alert');
    expect(screen.getByRole('alert').textContent).toContain('archive failed');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(s().error).toBeNull();
  });

  it('shows "No chats yet" without chats, the welcome with the project, and the rail badge', () => {
    appStore.setState({
      project: '/home/u/src/brivane-desktop',
      automations: [{ status: 'ACTIVE' }, { status: 'PAUSED' }, { status: 'ACTIVE' }] as never,
    });
    render(<AppRoot />);
    expect(screen.getByText('No chats yet')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('What should we work on in brivane-desktop?');
    const rail = screen.getByRole('navigation', { name: 'Primary' });
    expect(within(rail).getByRole('button', { name: 'Scheduled' }).textContent).toBe('2');
    expect(within(rail).getByRole('button', { name: 'Home' }).getAttribute('aria-current')).toBe('page');
  });

  it('titles a chat with its folder, but not the folder for chats outside a project', () => {
    appStore.setState({
      noProjectDir: '/home/u/Brivane/Chats',
      threads: { a: thread('a', { name: 'Ship it', cwd: '/home/u/src/app/' }), b: thread('b', { name: 'Loose', cwd: '/home/u/Brivane/Chats' }) },
      view: { kind: 'thread', id: 'a' },
    });
    bridge.onRpc('thread/read', () => ({ thread: {} }));
    render(<AppRoot />);
    expect(document.querySelector('.titlebar-title')?.textContent).toBe('Ship itapp');
    act(() => s().navigate({ kind: 'thread', id: 'b' }));
    expect(document.querySelector('.titlebar-title')?.textContent).toBe('Loose');
    act(() => s().navigate({ kind: 'scheduled' }));
    expect(document.querySelector('.titlebar-title')?.textContent).toBe('Scheduled');
  });

  it('shows running jobs and toggles the dock panes', () => {
    appStore.setState({ threads: { a: thread('a', { status: { type: 'active' } }) }, terminals: { a: [{ processId: '1' }, { processId: '2' }] } });
    bridge.onRpc('thread/loaded/list', () => ({ data: [] }));
    render(<AppRoot />);
    fireEvent.click(screen.getByRole('button', { name: '3 running' }));
    expect(s()).toMatchObject({ panelOpen: true, panelTab: 'jobs' });
    const files = screen.getByRole('button', { name: 'Files' });
    fireEvent.click(files);
    expect(s()).toMatchObject({ dock: 'files', panelOpen: false });
    expect(files.getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(files);
    expect(s().dock).toBeNull();
  });

  it('tells the native side the Files view on start and on every change', async () => {
    appStore.setState({ project: '/p' });
    render(<AppRoot />);
    act(() => s().openFile('/p/a.ts'));
    const views = () => bridge.commands().filter((c) => c.cmd === 'workspace_files_view').map((c) => c.args.view);
    await vi.waitFor(() => expect(views()).toEqual([{ root: '/p', selected: null }, { root: '/p', selected: '/p/a.ts' }]));
  });

  it('covers the frame with the gate until ready and keeps the error alert above it', () => {
    appStore.setState({ server: { state: 'starting' }, error: 'something broke', confirmingLogout: true });
    render(<AppRoot />);
    const layers = [...document.querySelectorAll('.app > *')].map((e) => e.className);
    expect(layers.slice(-3)).toEqual(['modal-backdrop', 'gate', 'error-alert']);
  });
});

describe('the title bar', () => {
  it('moves the window from the bar, maximizes on a double press, and leaves its buttons alone', async () => {
    for (const cmd of ['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize', 'plugin:window|minimize', 'plugin:window|toggle_maximize', 'plugin:window|close']) {
      bridge.onCommand(cmd, () => null);
    }
    appStore.setState({ server: ready, authenticated: true });
    render(<AppRoot />);
    const bar = document.querySelector('.titlebar-title')!;
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    fireEvent.mouseDown(bar, { button: 2, detail: 1 });
    fireEvent.mouseDown(screen.getByRole('button', { name: 'Terminal' }), { button: 0, detail: 1 });
    for (const name of ['Minimize', 'Maximize', 'Close']) fireEvent.click(screen.getByRole('button', { name }));
    await vi.waitFor(() => expect(bridge.commands().filter((c) => c.cmd.startsWith('plugin:')).length).toBe(5));
    expect(bridge.commands().filter((c) => c.cmd.startsWith('plugin:')).map((c) => c.cmd)).toEqual([
      'plugin:window|start_dragging',
      'plugin:window|internal_toggle_maximize',
      'plugin:window|minimize',
      'plugin:window|toggle_maximize',
      'plugin:window|close',
    ]);
  });
});

describe('log out', () => {
  it.each([
    [0, 'This signs out the CLI on this computer too.'],
    [1, 'This signs out the CLI on this computer too. 1 running job will stop.'],
    [3, 'This signs out the CLI on this computer too. 3 running jobs will stop.'],
  ])('with %i jobs', (jobs, text) => {
    expect(logoutText(jobs)).toBe(text);
  });

  it('confirms, then logs out', async () => {
    bridge.onCommand('account_logout', () => null);
    appStore.setState({ server: ready, authenticated: true, confirmingLogout: true });
    render(<AppRoot />);
    const dialog = screen.getByRole('alertdialog', { name: 'Log out' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Log out' }));
    await vi.waitFor(() => expect(s()).toMatchObject({ confirmingLogout: false, authenticated: false }));
    // Signed out: the gate asks to sign in again.
    expect(screen.getByRole('heading', { name: 'Sign in to Brivane' })).toBeTruthy();
  });
});

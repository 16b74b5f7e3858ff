// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);
// The widget needs a real layout engine; the end-to-end tests drive it.
vi.mock('./terminal_view', () => ({
  TerminalView: ({ id, visible }: { id: number; visible: boolean }) => (
    <div className="terminal-view" data-terminal={id} hidden={!visible} />
  ),
}));

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { listenToWorkspace } from '../store/listeners';
import { resetTables } from '../store/tables';
import { bridge } from '../store/test_bridge';
import type { BrowserState, ServerStatus, TerminalInfo } from '../store/types';
import { openTerminalsFirstTime, resetFirstOpening } from './first_opening';
import { WorkspaceDock } from './workspace_dock';

const s = () => appStore.getState();
const ready: ServerStatus = { state: 'ready', binary: '/b', home: '/h', userAgent: 'u' };
const term = (id: number, running = true): TerminalInfo => ({ id, title: 'bash', cwd: `/w/${id}`, running });

class Observer {
  observe() {}
  disconnect() {}
}

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  resetTables();
  resetFirstOpening();
  appStore.setState(initialState());
  globalThis.ResizeObserver = Observer as never;
});
afterEach(cleanup);

describe('first opening of the Terminal pane', () => {
  it('lists and creates once for two quick openings, in the workspace folder', async () => {
    bridge.onCommand('terminal_list', () => []);
    bridge.onCommand('terminal_create', () => term(1));
    appStore.setState({ project: '/w/proj' });
    await Promise.all([openTerminalsFirstTime(), openTerminalsFirstTime()]);
    expect(bridge.commands()).toEqual([
      { cmd: 'terminal_list', args: {} },
      { cmd: 'terminal_create', args: { cwd: '/w/proj', rows: 30, cols: 100 } },
    ]);
  });

  it('takes the native list and selects its last terminal', async () => {
    bridge.onCommand('terminal_list', () => [term(2), term(5)]);
    await openTerminalsFirstTime();
    expect(s().dockTerminals.map((t) => t.id)).toEqual([2, 5]);
    expect(s().activeTerminal).toBe(5);
  });

  it('reports a failure and does not try again', async () => {
    bridge.onCommand('terminal_list', () => {
      throw 'the bridge is gone';
    });
    await openTerminalsFirstTime();
    await openTerminalsFirstTime();
    expect(s().error).toBe('the bridge is gone');
    expect(bridge.commands()).toHaveLength(1);
  });
});

describe('Terminal pane', () => {
  it('labels tabs by title and position, strikes exited ones, closes through the native event', async () => {
    await listenToWorkspace();
    bridge.onCommand('terminal_list', () => [term(1), term(2, false)]);
    bridge.onCommand('terminal_close', (args) => {
      bridge.fire('terminal-closed', { id: args.id });
      return null;
    });
    appStore.setState({ dock: 'terminal' });
    render(<WorkspaceDock />);
    await screen.findByRole('tab', { name: 'bash 2' });
    expect(screen.getByRole('tab', { name: 'bash 2' }).className).toContain('exited');
    expect(screen.getByRole('tab', { name: 'bash 2' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('tab', { name: 'bash 1' }).title).toBe('/w/1');
    expect(document.querySelector('[data-terminal="2"]')?.hasAttribute('hidden')).toBe(false);
    expect(document.querySelector('[data-terminal="1"]')?.hasAttribute('hidden')).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Close bash 2' }));
    await vi.waitFor(() => expect(s().activeTerminal).toBe(1));
    fireEvent.click(screen.getByRole('button', { name: 'Close bash 1' }));
    expect(await screen.findByText('No terminals open.')).toBeTruthy();
  });

  it('starts a new terminal in the folder of the open chat', async () => {
    bridge.onCommand('terminal_list', () => [term(1)]);
    bridge.onCommand('terminal_create', () => term(2));
    appStore.setState({ dock: 'terminal', project: '/p', view: { kind: 'thread', id: 't' }, threads: { t: { id: 't', cwd: '/chat' } } });
    render(<WorkspaceDock />);
    await screen.findByRole('tab', { name: 'bash 1' });
    fireEvent.click(screen.getByRole('button', { name: 'New terminal' }));
    await vi.waitFor(() => expect(bridge.commands().at(-1)).toEqual({ cmd: 'terminal_create', args: { cwd: '/chat', rows: 30, cols: 100 } }));
  });
});

describe('Browser pane', () => {
  const state = (url: string, title = ''): BrowserState => ({ tabs: [{ id: 1, url, title, loading: false }], active: 1 });
  const shows = () => bridge.commands().filter((c) => c.cmd === 'browser_show' || c.cmd === 'browser_hide');

  beforeEach(() => {
    bridge.onCommand('browser_open', () => state('about:blank'));
    bridge.onCommand('browser_hide', () => null);
    bridge.onCommand('browser_show', () => s().browser);
    bridge.onCommand('browser_navigate', () => null);
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      x: 700.5,
      y: 116,
      width: 559.5,
      height: 600,
    } as DOMRect);
  });
  afterEach(() => vi.restoreAllMocks());

  it('opens, hides while blank, shows with fresh bounds when every condition holds, hides under a menu', async () => {
    appStore.setState({ dock: 'browser', server: ready });
    render(<WorkspaceDock />);
    await vi.waitFor(() => expect(s().browser.active).toBe(1));
    expect(screen.getByText('Enter an address, or ask Brivane to open a page.')).toBeTruthy();
    const address = screen.getByRole('textbox', { name: 'Address' }) as HTMLInputElement;
    expect(document.activeElement).toBe(address);
    expect(shows()).toEqual([{ cmd: 'browser_hide', args: {} }]);

    fireEvent.keyDown(address, { key: 'Enter' });
    fireEvent.change(address, { target: { value: '   ' } });
    fireEvent.keyDown(address, { key: 'Enter' });
    fireEvent.change(address, { target: { value: ' 127.0.0.1:8000 ' } });
    fireEvent.keyDown(address, { key: 'Enter' });
    await vi.waitFor(() => expect(bridge.commands().filter((c) => c.cmd === 'browser_navigate')).toEqual([
      { cmd: 'browser_navigate', args: { url: ' 127.0.0.1:8000 ' } },
    ]));

    act(() => appStore.setState({ browser: state('http://127.0.0.1:8000/') }));
    expect(address.value).toBe('http://127.0.0.1:8000/');
    expect(shows().at(-1)).toEqual({ cmd: 'browser_show', args: { bounds: { x: 700.5, y: 116, width: 559.5, height: 600 } } });
    expect(screen.getByRole('tab', { name: '127.0.0.1:8000' })).toBeTruthy();

    act(() => appStore.setState({ coveringLayers: 1 }));
    expect(shows().at(-1)?.cmd).toBe('browser_hide');
    act(() => appStore.setState({ coveringLayers: 0 }));
    expect(shows().at(-1)?.cmd).toBe('browser_show');
    act(() => appStore.setState({ confirmingLogout: true }));
    expect(shows().at(-1)?.cmd).toBe('browser_hide');
    act(() => appStore.setState({ confirmingLogout: false, server: { state: 'starting' } }));
    expect(shows().at(-1)?.cmd).toBe('browser_hide');
    act(() => appStore.setState({ server: ready }));
    const before = shows().length;
    act(() => window.dispatchEvent(new Event('resize')));
    expect(shows().length).toBe(before + 1);
    act(() => appStore.setState({ dock: 'files' }));
    expect(shows().at(-1)?.cmd).toBe('browser_hide');
  });

  it('sends nothing for a zero-sized area', async () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ x: 0, y: 0, width: 0, height: 300 } as DOMRect);
    bridge.onCommand('browser_open', () => state('http://127.0.0.1:1/'));
    appStore.setState({ dock: 'browser', server: ready, browser: state('http://127.0.0.1:1/') });
    render(<WorkspaceDock />);
    await vi.waitFor(() => expect(bridge.commands().some((c) => c.cmd === 'browser_open')).toBe(true));
    expect(shows()).toEqual([]);
  });

  it('reports the limit of tabs', async () => {
    bridge.onCommand('browser_tab_new', () => {
      throw 'Close a tab first. The browser holds 12 at most.';
    });
    appStore.setState({ dock: 'browser', server: ready });
    render(<WorkspaceDock />);
    fireEvent.click(screen.getByRole('button', { name: 'New tab' }));
    await vi.waitFor(() => expect(s().error).toBe('Close a tab first. The browser holds 12 at most.'));
  });
});

describe('Files pane', () => {
  const listings: Record<string, { path: string; name: string; isDir: boolean }[]> = {
    '/w/proj': [
      { path: '/w/proj/src', name: 'src', isDir: true },
      { path: '/w/proj/README.md', name: 'README.md', isDir: false },
    ],
    '/w/proj/src': [
      { path: '/w/proj/src/ui', name: 'ui', isDir: true },
      { path: '/w/proj/src/main.ts', name: 'main.ts', isDir: false },
    ],
    '/w/proj/src/ui': [{ path: '/w/proj/src/ui/app.tsx', name: 'app.tsx', isDir: false }],
  };

  beforeEach(() => {
    bridge.onCommand('fs_list', (args) => {
      const list = listings[args.path];
      if (!list) throw `${args.path}: No such file or directory`;
      return list;
    });
  });

  it('asks for a project without a folder', () => {
    appStore.setState({ dock: 'files' });
    render(<WorkspaceDock />);
    expect(screen.getByText('Choose a project to browse its files.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Refresh' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('reveals a file the agent shows, and previews it; a stale preview is dropped', async () => {
    await listenToWorkspace();
    const previews = new Map<string, (v: unknown) => void>();
    bridge.onCommand('fs_preview', (args) => new Promise((resolve) => previews.set(args.path, resolve)));
    appStore.setState({ project: '/w/proj' });
    render(<WorkspaceDock />);
    act(() => bridge.fire('workspace-open', { pane: 'files', path: '/w/proj/src/ui/app.tsx' }));
    expect(await screen.findByRole('treeitem', { name: 'app.tsx' })).toBeTruthy();
    expect(screen.getByRole('treeitem', { name: 'src' }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('treeitem', { name: 'ui' }).getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByRole('treeitem', { name: 'app.tsx' }).className).toContain('on');
    await vi.waitFor(() => expect(previews.has('/w/proj/src/ui/app.tsx')).toBe(true));

    fireEvent.click(screen.getByRole('treeitem', { name: 'main.ts' }));
    await vi.waitFor(() => expect(previews.has('/w/proj/src/main.ts')).toBe(true));
    await act(async () => previews.get('/w/proj/src/ui/app.tsx')!({ kind: 'text', text: 'stale', size: 5, truncated: false }));
    expect(screen.queryByText('stale')).toBeNull();
    await act(async () =>
      previews.get('/w/proj/src/main.ts')!({ kind: 'text', text: 'let x = 1;', size: 2048, truncated: true }),
    );
    expect(screen.getByText('let x = 1;')).toBeTruthy();
    expect(screen.getByText('2.0 KB')).toBeTruthy();
    expect(screen.getByText('Showing the first 512 KB.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show in folder' })).toBeTruthy();

    fireEvent.click(screen.getByRole('treeitem', { name: 'src' }));
    expect(screen.queryByRole('treeitem', { name: 'main.ts' })).toBeNull();
  });

  it('shows a preview error inside the preview, not in the alert', async () => {
    bridge.onCommand('fs_preview', (args) => {
      throw `${args.path}: Permission denied`;
    });
    appStore.setState({ project: '/w/proj', dock: 'files', filesSelected: '/w/proj/README.md' });
    render(<WorkspaceDock />);
    expect(await screen.findByText('/w/proj/README.md: Permission denied')).toBeTruthy();
    expect(s().error).toBeNull();
  });

  it('ignores an unknown pane', async () => {
    await listenToWorkspace();
    bridge.fire('workspace-open', { pane: 'editor', path: '/x' });
    expect(s().dock).toBeNull();
  });
});

describe('Workspace dock', () => {
  it('mounts panes on first opening, keeps them hidden, and keeps the dragged width', () => {
    bridge.onCommand('terminal_list', () => []);
    bridge.onCommand('terminal_create', () => term(1));
    appStore.setState({ dock: 'files' });
    render(<WorkspaceDock />);
    expect(screen.getByRole('complementary', { name: 'Workspace' }).style.width).toBe('560px');
    expect(screen.queryByRole('region', { name: 'Terminal' })).toBeNull();
    act(() => appStore.setState({ dock: 'terminal' }));
    act(() => appStore.setState({ dock: 'files' }));
    expect(document.querySelector('section[aria-label="Terminal"]')?.hasAttribute('hidden')).toBe(true);
    // jsdom has no pointer events; a mouse event carries the coordinates.
    globalThis.PointerEvent ??= class extends MouseEvent {
      pointerId: number;
      constructor(type: string, init: PointerEventInit = {}) {
        super(type, init);
        this.pointerId = init.pointerId ?? 0;
      }
    } as never;
    const handle = screen.getByRole('separator');
    handle.setPointerCapture = () => undefined;
    handle.hasPointerCapture = () => true;
    handle.releasePointerCapture = () => undefined;
    fireEvent.pointerDown(handle, { pointerId: 1, clientX: 500 });
    fireEvent.pointerMove(handle, { pointerId: 1, clientX: window.innerWidth - 100 });
    fireEvent.pointerUp(handle, { pointerId: 1 });
    expect(screen.getByRole('complementary', { name: 'Workspace' }).style.width).toBe('340px');
    expect(localStorage.getItem('dockWidth')).toBe('340');
  });
});

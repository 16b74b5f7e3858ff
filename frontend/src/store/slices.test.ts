// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('./test_bridge')).nativeModule);

import { appStore } from './app_store';
import { chatName, chatTitle, runningJobCount, runningTurn, workspaceFolder } from './derived';
import { initialState } from './initial';
import { emptyThreadState } from './reduce_thread';
import { resetTables } from './tables';
import { bridge } from './test_bridge';
import type { ModelRecord, View } from './types';

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  resetTables();
  appStore.setState(initialState());
});

describe('initial values', () => {
  it('start from the defaults with empty storage', () => {
    expect(initialState()).toMatchObject({
      server: { state: 'starting' },
      authenticated: null,
      login: { active: false, url: null, error: null },
      pet: { visible: true, card: true, name: 'Brivane', size: 'medium' },
      view: { kind: 'home' },
      panelTab: 'activity',
      sidebarOpen: true,
      browser: { tabs: [], active: null },
      workspaceTools: true,
      model: null,
      effort: null,
      access: 'workspace-write',
      project: null,
      projects: [],
      noProject: false,
      mcpLoginAt: 0,
    });
  });

  const cases: { name: string; storage: Record<string, string>; expected: object }[] = [
    {
      name: 'stored preferences',
      storage: { model: 'm1', effort: 'high', access: 'read-only', project: '/p', projects: '["/p","/q"]', workspaceTools: 'off' },
      expected: { model: 'm1', effort: 'high', access: 'read-only', project: '/p', projects: ['/p', '/q'], workspaceTools: false, noProject: false },
    },
    { name: 'work outside a project', storage: { project: '' }, expected: { project: null, noProject: true } },
    { name: 'tools on unless "off"', storage: { workspaceTools: 'yes' }, expected: { workspaceTools: true } },
    { name: 'an unknown access mode', storage: { access: 'root' }, expected: { access: 'workspace-write' } },
    { name: 'unreadable projects', storage: { projects: '{oops' }, expected: { projects: [] } },
    { name: 'projects that are not a list', storage: { projects: '{"a":1}' }, expected: { projects: [] } },
    { name: 'a partial pet', storage: { pet: '{"name":"Rex","visible":false}' }, expected: { pet: { visible: false, card: true, name: 'Rex', size: 'medium' } } },
    { name: 'an unreadable pet', storage: { pet: 'not json' }, expected: { pet: { visible: true, card: true, name: 'Brivane', size: 'medium' } } },
  ];
  it.each(cases)('$name', ({ storage, expected }) => {
    for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
    expect(initialState()).toMatchObject(expected);
  });

  it('read storage that throws as empty', () => {
    const spy = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(initialState()).toMatchObject({ model: null, access: 'workspace-write', projects: [], workspaceTools: true });
    spy.mockRestore();
  });
});

describe('plain actions', () => {
  const s = () => appStore.getState();

  it('move between panel and dock', () => {
    s().openDock('terminal');
    s().openPanel('tools');
    expect(s()).toMatchObject({ panelOpen: true, panelTab: 'tools', dock: null });
    s().toggleDock('browser');
    expect(s()).toMatchObject({ panelOpen: false, dock: 'browser' });
    s().toggleDock('browser');
    expect(s().dock).toBeNull();
    s().openDock('files');
    s().togglePanel();
    expect(s()).toMatchObject({ panelOpen: true, dock: null });
    s().togglePanel();
    expect(s().panelOpen).toBe(false);
    s().openFile('/p/x.ts');
    expect(s()).toMatchObject({ dock: 'files', filesSelected: '/p/x.ts' });
    s().toggleSidebar();
    expect(s().sidebarOpen).toBe(false);
  });

  it('open web links in the dock browser', async () => {
    bridge.onCommand('browser_open_link', () => null);
    await s().openWebLink('https://example.invalid');
    expect(s().dock).toBe('browser');
    expect(bridge.commands()).toEqual([{ cmd: 'browser_open_link', args: { url: 'https://example.invalid' } }]);
  });

  it('open a thread when navigating to it', async () => {
    bridge.onRpc('thread/read', () => ({ thread: { id: 't', turns: [] } }));
    const view: View = { kind: 'thread', id: 't' };
    s().navigate(view);
    expect(s().view).toBe(view);
    await vi.waitFor(() => expect(s().states.t?.hydrated).toBe(true));
    s().navigate({ kind: 'settings' });
    expect(bridge.methods()).toEqual(['thread/read']);
  });

  it('keep the recent projects newest first, at most twelve', () => {
    localStorage.setItem('projects', JSON.stringify(Array.from({ length: 12 }, (_, i) => `/p${i}`)));
    appStore.setState(initialState());
    s().setProject('/p5');
    expect(s().projects.slice(0, 3)).toEqual(['/p5', '/p0', '/p1']);
    s().setProject('/new');
    expect(s().projects.length).toBe(12);
    expect(s().projects[0]).toBe('/new');
    expect(s().projects).not.toContain('/p11');
    expect(JSON.parse(localStorage.getItem('projects')!)).toEqual(s().projects);
    expect(localStorage.getItem('project')).toBe('/new');
    expect(s()).toMatchObject({ project: '/new', noProject: false });
    s().setProject(null);
    expect(localStorage.getItem('project')).toBe('');
    expect(s()).toMatchObject({ project: null, noProject: true });
    expect(s().projects[0]).toBe('/new');
  });

  it('store model, effort and access', () => {
    s().setModel('m1');
    expect(localStorage.getItem('model')).toBe('m1');
    expect(localStorage.getItem('effort')).toBeNull();
    s().setModel('m2', 'low');
    expect(s()).toMatchObject({ model: 'm2', effort: 'low' });
    expect(localStorage.getItem('effort')).toBe('low');
    expect(localStorage.getItem('effortPicked')).toBeNull();
    s().setEffort('high');
    expect(localStorage.getItem('effortPicked')).toBe('high');
    expect(s().effort).toBe('high');
    s().setAccess('danger-full-access');
    expect(localStorage.getItem('access')).toBe('danger-full-access');
    expect(s().access).toBe('danger-full-access');
  });

  it('choose the effort for a model', () => {
    const m: ModelRecord = { id: 'm', supportedReasoningEfforts: [{ reasoningEffort: 'low' }, { reasoningEffort: 'medium' }], defaultReasoningEffort: 'medium' };
    appStore.setState({ effort: 'xhigh' });
    expect(s().effortFor(m)).toBe('medium');
    appStore.setState({ effort: 'low' });
    expect(s().effortFor(m)).toBe('low');
    localStorage.setItem('effortPicked', 'medium');
    expect(s().effortFor(m)).toBe('medium');
    expect(s().effortFor(null)).toBeNull();
  });

  it('store the pet whole', () => {
    s().setPet({ name: 'Rex' });
    s().setPet({ size: 'large' });
    expect(JSON.parse(localStorage.getItem('pet')!)).toEqual({ visible: true, card: true, name: 'Rex', size: 'large' });
  });

  it('ignore storage that cannot be written', () => {
    const spy = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full');
    });
    s().setAccess('read-only');
    expect(s().access).toBe('read-only');
    spy.mockRestore();
  });
});

describe('derived values', () => {
  it('finds the running turn', () => {
    const t = (id: string, status: string) => ({ id, items: [], status, error: null });
    expect(runningTurn({ ...emptyThreadState(), turns: [t('a', 'inProgress'), t('b', 'completed')] })?.id).toBe('a');
    expect(runningTurn({ ...emptyThreadState(), turns: [t('a', 'inProgress'), t('b', 'inProgress')] })?.id).toBe('b');
    expect(runningTurn(emptyThreadState())).toBeUndefined();
    expect(runningTurn(undefined)).toBeUndefined();
  });

  const names: [object, string, string][] = [
    [{ id: 't', name: 'Named', preview: 'x' }, 'Named', 'Named'],
    [{ id: 't', name: '', preview: '  /computer $computer-use open the app ' }, 'open the app', 'open the app'],
    [{ id: 't', preview: '$review' }, '', 'New chat'],
    [{ id: 't' }, '', 'New chat'],
  ];
  it.each(names)('names %j', (thread, name, title) => {
    expect(chatName(thread as never)).toBe(name);
    expect(chatTitle(thread as never)).toBe(title);
  });

  it('counts running jobs and finds the working folder', () => {
    const threads = {
      a: { id: 'a', status: { type: 'active' }, cwd: '/a' },
      b: { id: 'b', status: { type: 'idle' }, cwd: '' },
      c: { id: 'c', status: { type: 'active' } },
    };
    expect(runningJobCount({ threads, terminals: { a: [{}, {}], z: [{}] } })).toBe(5);
    expect(workspaceFolder({ view: { kind: 'thread', id: 'a' }, threads, project: '/p' })).toBe('/a');
    expect(workspaceFolder({ view: { kind: 'thread', id: 'b' }, threads, project: '/p' })).toBe('/p');
    expect(workspaceFolder({ view: { kind: 'home' }, threads, project: null })).toBeNull();
  });
});

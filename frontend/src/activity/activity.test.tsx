// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { resetTables } from '../store/tables';
import { bridge } from '../store/test_bridge';
import type { Item, Turn, WorkingTree } from '../store/types';
import { ActivityPanel } from './activity_panel';
import { recentToolItems, relativeToFolder, sessionChanges } from './changes';
import { jobLists, terminalLine } from './jobs';

const s = () => appStore.getState();

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  resetTables();
  appStore.setState(initialState());
});
afterEach(cleanup);

const turn = (items: Item[], status = 'completed'): Turn => ({ id: 't', items, status, error: null });
const change = (id: string, status: string, changes: { path: string; type: string; diff: string }[]): Item => ({
  id,
  type: 'fileChange',
  status,
  changes: changes.map((c) => ({ path: c.path, kind: { type: c.type }, diff: c.diff })),
});

describe('sessionChanges', () => {
  it('merges per path in first-seen order, keeps "add", leaves declined changes out', () => {
    const turns = [
      turn([change('1', 'completed', [{ path: '/p/a.ts', type: 'add', diff: 'A1' }, { path: '/p/b.ts', type: 'update', diff: 'B1' }])]),
      turn([
        change('2', 'declined', [{ path: '/p/c.ts', type: 'update', diff: 'C1' }]),
        change('3', 'inProgress', [{ path: '/p/a.ts', type: 'update', diff: 'A2' }]),
      ]),
    ];
    expect(sessionChanges(turns)).toEqual([
      { path: '/p/a.ts', kind: 'add', diff: 'A1\nA2', status: 'inProgress' },
      { path: '/p/b.ts', kind: 'update', diff: 'B1', status: 'completed' },
    ]);
  });
});

describe('relativeToFolder', () => {
  const cases: [string | null, string, string][] = [
    [null, '/p/a.ts', '/p/a.ts'],
    ['/home/u/proj', '/home/u/proj/src/a.ts', 'src/a.ts'],
    ['/home/u/proj/', '/home/u/proj/src/a.ts', 'src/a.ts'],
    ['/home/u/proj', '/home/u/proj-old/a.ts', '/home/u/proj-old/a.ts'],
    ['/home/u/proj', '/other/a.ts', '/other/a.ts'],
    ['C:\\Work\\Proj', 'c:\\work\\proj\\\\src\\a.ts', 'src\\a.ts'],
    ['/home/u/proj', '/home/u/proj', '/home/u/proj'],
  ];
  it.each(cases)('%s + %s', (folder, path, expected) => expect(relativeToFolder(folder, path)).toBe(expected));
});

describe('terminalLine', () => {
  const cases: [number | null, number | null, number | null, string][] = [
    [4242, 12.6, 204800, 'pid 4242 · 13% cpu · 200 MB'],
    [4242, null, null, 'pid 4242'],
    [null, 3.2, null, '3% cpu'],
    [null, null, 1024, '1 MB'],
    [null, null, null, ''],
  ];
  it.each(cases)('%s %s %s', (osPid, cpuPercent, rssKb, expected) =>
    expect(terminalLine({ osPid, cpuPercent, rssKb })).toBe(expected),
  );
});

describe('jobLists', () => {
  it('sorts up next by time and keeps four; subagents skip unloaded threads', () => {
    const auto = (id: string, nextRunAt: number | null) =>
      ({ id, name: id, nextRunAt, runs: [] }) as never;
    const lists = jobLists(
      {
        a: { id: 'a', status: { type: 'active' } },
        b: { id: 'b', parentThreadId: 'a', status: { type: 'notLoaded' } },
        c: { id: 'c', parentThreadId: 'a', status: { type: 'idle' } },
      },
      { a: [{ processId: 'p1', command: 'sleep 5', osPid: null }] },
      [auto('e', 5), auto('d', 4), auto('x', null), auto('c', 3), auto('b', 2), auto('a', 1)],
    );
    expect(lists.sessions.map((t) => t.id)).toEqual(['a']);
    expect(lists.subagents.map((t) => t.id)).toEqual(['c']);
    expect(lists.terminals).toEqual([{ threadId: 'a', processId: 'p1', command: 'sleep 5', osPid: null, cpuPercent: null, rssKb: null }]);
    expect(lists.upNext.map((a) => a.id)).toEqual(['a', 'b', 'c', 'd']);
  });
});

describe('ActivityPanel', () => {
  it('asks for a chat without one, and lists the last 200 tool calls newest first', () => {
    appStore.setState({ panelOpen: true });
    const { rerender } = render(<ActivityPanel />);
    expect(screen.getByText('Open a chat to follow what the harness is doing.')).toBeTruthy();
    const items: Item[] = Array.from({ length: 250 }, (_, i) => ({
      id: `i${i}`,
      type: 'commandExecution',
      command: `echo ${i}`,
      status: i === 249 ? 'failed' : 'completed',
    }));
    items.splice(10, 0, { id: 'msg', type: 'agentMessage', text: 'hi' });
    act(() =>
      appStore.setState({
        view: { kind: 'thread', id: 'th' },
        threads: { th: { id: 'th', cwd: '/p' } },
        states: {
          th: {
            turns: [turn(items, 'inProgress')],
            plan: { explanation: null, steps: [{ step: 'one', status: 'completed' }, { step: 'two', status: 'pending' }] },
            usage: { total: { totalTokens: 12345 } },
            pendingUser: [],
            hydrated: true,
          },
        },
      }),
    );
    rerender(<ActivityPanel />);
    expect(screen.getByText('Tool calls (200)')).toBeTruthy();
    const labels = [...document.querySelectorAll('.tool-label')].map((e) => e.textContent);
    expect(labels).toHaveLength(200);
    expect(labels[0]).toContain('echo 249');
    expect(labels[199]).toContain('echo 50');
    expect(document.querySelector('.tool-row .status-dot.bad')).toBeTruthy();
    expect(screen.getByText('Working')).toBeTruthy();
    expect(screen.getByText(`${(12345).toLocaleString()} tokens used`)).toBeTruthy();
    expect(document.querySelector('.plan-step.done .plan-mark.done')).toBeTruthy();
    expect(document.querySelector('.plan-step:not(.done) .plan-mark.open')).toBeTruthy();
    expect(recentToolItems([turn(items)])).toHaveLength(200);
  });

  it('badges Jobs with the running count and stops a background terminal, then refreshes', async () => {
    appStore.setState({
      panelOpen: true,
      panelTab: 'jobs',
      threads: { a: { id: 'a', status: { type: 'active', activeFlags: ['waitingOnApproval'] } }, b: { id: 'b', status: { type: 'active' } } },
      terminals: { a: [{ processId: 'p1', command: 'npm run dev', osPid: 4242, cpuPercent: 12.6, rssKb: 204800 }] },
    });
    bridge.onRpc('thread/backgroundTerminals/terminate', () => ({}));
    bridge.onRpc('thread/loaded/list', () => ({ data: [] }));
    render(<ActivityPanel />);
    expect(screen.getByRole('tab', { name: 'Jobs 3' }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByText('Waiting for you')).toBeTruthy();
    expect(screen.getByText('pid 4242 · 13% cpu · 200 MB')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Stop terminal' }));
    await vi.waitFor(() => expect(bridge.methods()).toEqual(['thread/backgroundTerminals/terminate', 'thread/loaded/list']));
    expect(bridge.paramsOf('thread/backgroundTerminals/terminate')).toEqual([{ threadId: 'a', processId: 'p1' }]);
    await vi.waitFor(() => expect(s().terminals).toEqual({}));
  });

  it('shows "Nothing is running." with no jobs, and no badge', () => {
    appStore.setState({ panelOpen: true, panelTab: 'jobs' });
    render(<ActivityPanel />);
    expect(screen.getByText('Nothing is running.')).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Jobs' })).toBeTruthy();
  });
});

describe('Changes working tree', () => {
  const tree = (branch: string | null): WorkingTree => ({
    isRepo: true,
    branch,
    diff: 'diff --git a/x.txt b/x.txt\n--- a/x.txt\n+++ b/x.txt\n@@ -1 +1 @@\n-a\n+b\n',
    untracked: ['new.txt'],
    truncated: true,
  });

  it('drops an answer for a folder the tab has left, and shows "refreshing" only for the current one', async () => {
    const held = new Map<string, (t: WorkingTree) => void>();
    bridge.onCommand('git_working_tree', (args) => new Promise((resolve) => held.set(args.cwd, resolve)));
    appStore.setState({ panelOpen: true, panelTab: 'changes', project: '/one' });
    render(<ActivityPanel />);
    await vi.waitFor(() => expect(held.has('/one')).toBe(true));
    act(() => appStore.setState({ project: '/two' }));
    await vi.waitFor(() => expect(held.has('/two')).toBe(true));
    await act(async () => held.get('/one')!(tree('stale')));
    expect(document.querySelector('.tree-meta')).toBeNull();
    await act(async () => held.get('/two')!(tree(null)));
    expect(document.querySelector('.tree-meta')?.textContent).toBe('detached · 1 changed · 1 untracked');
    expect(screen.getByText('Diff truncated at 4 MB.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(document.querySelector('.tree-meta')?.textContent).toBe('detached · 1 changed · 1 untracked · refreshing');
    const first = held.get('/two');
    await vi.waitFor(() => expect(held.get('/two')).not.toBe(first));
    await act(async () => held.get('/two')!(tree('main')));
    expect(document.querySelector('.tree-meta')?.textContent).toBe('main · 1 changed · 1 untracked');
  });

  it('refreshes once when the running turn ends, never while it runs; an error goes to the alert', async () => {
    let calls = 0;
    bridge.onCommand('git_working_tree', () => {
      calls++;
      throw 'could not run git: No such file or directory';
    });
    const running = (status: string) => ({
      th: { turns: [turn([], status)], plan: null, usage: null, pendingUser: [], hydrated: true },
    });
    appStore.setState({
      panelOpen: true,
      panelTab: 'changes',
      view: { kind: 'thread', id: 'th' },
      threads: { th: { id: 'th', cwd: '/p' } },
      states: running('inProgress'),
    });
    render(<ActivityPanel />);
    fireEvent.click(screen.getByRole('tab', { name: 'Working tree' }));
    await act(async () => undefined);
    expect(calls).toBe(0);
    act(() => appStore.setState({ states: running('completed') }));
    await vi.waitFor(() => expect(s().error).toBe('could not run git: No such file or directory'));
    expect(calls).toBe(1);
  });

  it('names a folder outside git', async () => {
    bridge.onCommand('git_working_tree', () => ({ isRepo: false, branch: null, diff: '', untracked: [], truncated: false }));
    appStore.setState({ panelOpen: true, panelTab: 'changes', project: '/home/u/notes/' });
    render(<ActivityPanel />);
    expect(await screen.findByText('notes is not a git repository.')).toBeTruthy();
  });
});

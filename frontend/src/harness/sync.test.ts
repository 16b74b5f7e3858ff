// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { resetTables } from '../store/tables';
import { bridge } from '../store/test_bridge';
import type { Obj } from '../store/types';
import { chatsDir, exe, installHarness, models, skillPath } from './test_harness';

const s = () => appStore.getState();

beforeEach(() => {
  localStorage.clear();
  bridge.reset();
  resetTables();
  appStore.setState(initialState());
});

const computerInfoEnv = ['BRIVANE_DESKTOP_SESSION', 'DISPLAY'];
const workspaceEntry = {
  command: exe,
  args: ['--workspace-mcp'],
  env_vars: ['BRIVANE_WORKSPACE_BRIDGE', 'BRIVANE_WORKSPACE_TOKEN'],
  startup_timeout_sec: 10,
  tool_timeout_sec: 180,
  default_tools_approval_mode: 'approve',
};

describe('syncOnReady', () => {
  it('asks the harness in order with the parameters of each step', async () => {
    installHarness({ config: { mcp_servers: { workspace: workspaceEntry } } });
    appStore.setState({ project: '/src/app' });
    await s().syncOnReady();
    expect(bridge.calls.map((c) => (c.cmd === 'rpc' ? c.args.method : c.cmd))).toEqual([
      'no_project_dir',
      'model/list',
      'account/read',
      'config/read',
      'thread/list',
      'automation_list',
      'account_info',
      'config/read',
      'workspace_set_enabled',
      'config/read',
      'workspace_info',
      'plugin/list',
    ]);
    expect(bridge.paramsOf('thread/list')).toEqual([{ limit: 60, sortKey: 'updated_at' }]);
    expect(bridge.paramsOf('plugin/list')).toEqual([{ cwds: ['/src/app'] }]);
    expect(bridge.commands().find((c) => c.cmd === 'workspace_set_enabled')?.args).toEqual({ enabled: true });
    expect(s()).toMatchObject({ noProjectDir: chatsDir, authenticated: true, computerSkill: null, error: null });
    expect(s().models.map((m) => m.id)).toEqual(['gpt-5', 'kimi-k3.1']);
  });

  it('forgets what the old harness held', async () => {
    installHarness();
    appStore.setState({
      requests: [{ id: 1, method: 'item/tool/requestUserInput', params: {} }],
      terminals: { t1: [{ processId: 'p' }] },
      threads: { t1: { id: 't1', status: { type: 'active' } }, t2: { id: 't2', status: { type: 'idle' } } },
    });
    await s().syncOnReady();
    expect(s().requests).toEqual([]);
    expect(s().terminals).toEqual({});
    expect(Object.values(s().threads).map((t) => t.status)).toEqual([{ type: 'notLoaded' }, { type: 'notLoaded' }]);
  });

  const choices: { name: string; current: [string | null, string | null]; config: Obj; model: string; effort: string | null }[] = [
    { name: 'the listed current choice', current: ['kimi-k3.1', 'low'], config: { model: 'gpt-5' }, model: 'kimi-k3.1', effort: 'low' },
    { name: 'the configured model when the choice is gone', current: ['retired', null], config: { model: 'kimi-k3.1', model_reasoning_effort: 'high' }, model: 'kimi-k3.1', effort: 'high' },
    { name: 'the default model and its effort', current: [null, null], config: { model: 'hidden-one' }, model: 'gpt-5', effort: 'medium' },
  ];
  it.each(choices)('picks $name', async ({ current, config, model, effort }) => {
    installHarness({ config });
    appStore.setState({ model: current[0], effort: current[1] });
    await s().syncOnReady();
    expect(s().model).toBe(model);
    expect(s().effort).toBe(effort);
    // The pick is not written back.
    expect(localStorage.getItem('model')).toBeNull();
  });

  it('takes the first model when none is marked default, and none without models', async () => {
    installHarness();
    bridge.onRpc('model/list', () => ({ data: [models[1], models[0]].map((m) => ({ ...m, isDefault: false })) }));
    await s().syncOnReady();
    expect(s().model).toBe('kimi-k3.1');
    bridge.onRpc('model/list', () => ({ data: [] }));
    appStore.setState({ model: null, effort: null });
    await s().syncOnReady();
    expect(s()).toMatchObject({ model: null, effort: null, models: [] });
  });

  it('reads a missing account as signed out', async () => {
    installHarness();
    bridge.onRpc('account/read', () => ({ account: null }));
    await s().syncOnReady();
    expect(s().authenticated).toBe(false);
  });

  it('goes on without the folder for chats outside a project, and reports it', async () => {
    installHarness();
    bridge.onCommand('no_project_dir', () => {
      throw 'no home folder';
    });
    await s().syncOnReady();
    expect(s().error).toBe('no home folder');
    expect(bridge.methods()).toContain('plugin/list');
  });

  it('ends at a failed harness read and leaves the rest undone', async () => {
    installHarness();
    bridge.onRpc('config/read', () => {
      throw 'config is broken';
    });
    await expect(s().syncOnReady()).rejects.toBe('config is broken');
    expect(bridge.methods()).not.toContain('thread/list');
    expect(bridge.commands().map((c) => c.cmd)).not.toContain('account_info');
  });

  it('ends when the thread list fails', async () => {
    installHarness();
    bridge.onRpc('thread/list', () => {
      throw 'list failed';
    });
    await expect(s().syncOnReady()).rejects.toBe('list failed');
    expect(bridge.commands().map((c) => c.cmd)).not.toContain('account_info');
  });

  it('never stops for the account or computer use; reports workspace and catalogue failures and still ends', async () => {
    installHarness({ config: { mcp_servers: { computer: { command: exe } } } });
    bridge.onCommand('account_info', () => {
      throw 'account service down';
    });
    bridge.onCommand('computer_use_info', () => {
      throw 'no display';
    });
    bridge.onCommand('workspace_info', () => {
      throw 'bridge not bound';
    });
    bridge.onRpc('plugin/list', () => {
      throw 'catalogue unavailable';
    });
    const errors: (string | null)[] = [];
    const stop = appStore.subscribe((st, old) => st.error !== old.error && errors.push(st.error));
    await s().syncOnReady();
    stop();
    expect(errors).toEqual(['bridge not bound', 'catalogue unavailable']);
  });
});

describe('refreshThreads', () => {
  it('keeps known statuses, adds new threads and keeps unlisted ones', async () => {
    installHarness({
      threads: [
        { id: 'a', preview: 'new text', status: { type: 'idle' }, cwd: '/p', turns: [{ id: 'x' }] },
        { id: 'b', preview: 'b', status: { type: 'idle' }, cwd: '/p' },
      ],
    });
    appStore.setState({
      threads: { a: { id: 'a', preview: 'old', status: { type: 'active' } }, c: { id: 'c', preview: 'c' } },
    });
    await s().refreshThreads();
    expect(s().threads).toEqual({
      a: { id: 'a', preview: 'new text', status: { type: 'active' }, cwd: '/p' },
      b: { id: 'b', preview: 'b', status: { type: 'idle' }, cwd: '/p' },
      c: { id: 'c', preview: 'c' },
    });
  });

  it('adds the folders of 60 threads after the stored recents, at most twelve, without the chats folder', async () => {
    const folders = ['/w/one', '/w/two', chatsDir, '/w/three', '/w/four'];
    const threads = Array.from({ length: 60 }, (_, i) => ({ id: `t${i}`, cwd: i % 7 === 0 ? '' : folders[i % 5] }));
    installHarness({ threads });
    const stored = Array.from({ length: 9 }, (_, i) => `/stored/${i}`);
    appStore.setState({ projects: stored, noProjectDir: chatsDir, project: null, noProject: false });
    await s().refreshThreads();
    expect(s().projects).toEqual([...stored, '/w/two', '/w/three', '/w/four']);
    expect(s().project).toBe('/stored/0');
    // Not written back.
    expect(localStorage.getItem('projects')).toBeNull();
  });

  it('leaves the project alone once the user chose to work outside one', async () => {
    installHarness({ threads: [{ id: 't', cwd: '/w/one' }] });
    appStore.setState({ noProject: true, project: null });
    await s().refreshThreads();
    expect(s().project).toBeNull();
    expect(s().projects).toEqual(['/w/one']);
  });
});

describe('refreshComputerUse', () => {
  it('turns computer use off without an entry and writes nothing', async () => {
    installHarness();
    appStore.setState({ computerSkill: '/old' });
    await s().refreshComputerUse();
    expect(s().computerSkill).toBeNull();
    expect(bridge.methods()).toEqual(['config/read']);
  });

  it('brings an existing entry up to date and rewrites the skill', async () => {
    installHarness({
      config: {
        mcp_servers: {
          computer: {
            command: '/old/brivane-desktop',
            env_vars: ['BRIVANE_DESKTOP_SESSION'],
            tools: {
              snapshot: { approval_mode: 'approve' },
              screenshot: { approval_mode: 'prompt' },
              click: { approval_mode: 'prompt' },
              drag: { approval_mode: 'approve' },
              scroll: { approval_mode: 'approve' },
              type_text: { approval_mode: 'approve' },
              press_keys: { approval_mode: 'approve' },
              batch: { approval_mode: 'approve' },
            },
          },
        },
      },
    });
    await s().refreshComputerUse();
    expect(bridge.methods()).toEqual(['config/read', 'config/batchWrite', 'config/mcpServer/reload']);
    const edits = (bridge.paramsOf('config/batchWrite')[0] as Obj).edits;
    expect(edits).toEqual([
      { keyPath: 'mcp_servers.computer.command', value: exe, mergeStrategy: 'replace' },
      { keyPath: 'mcp_servers.computer.env_vars', value: computerInfoEnv, mergeStrategy: 'replace' },
      { keyPath: 'mcp_servers.computer.tools.screenshot', value: { approval_mode: 'approve' }, mergeStrategy: 'replace' },
      { keyPath: 'mcp_servers.computer.tools.wait', value: { approval_mode: 'approve' }, mergeStrategy: 'replace' },
      { keyPath: 'mcp_servers.computer.tools.move_mouse', value: { approval_mode: 'prompt' }, mergeStrategy: 'replace' },
    ]);
    expect(bridge.paramsOf('config/batchWrite')[0].reloadUserConfig).toBe(true);
    expect(bridge.commands().find((c) => c.cmd === 'computer_use_skill')?.args).toEqual({ install: true });
    expect(s().computerSkill).toBe(skillPath);
  });

  it('writes nothing for an entry that is up to date', async () => {
    const tools: Obj = {};
    for (const t of ['snapshot', 'screenshot', 'wait', 'click', 'move_mouse', 'drag', 'scroll', 'type_text', 'press_keys', 'batch']) {
      tools[t] = { approval_mode: 'approve' };
    }
    installHarness({ config: { mcp_servers: { computer: { command: exe, env_vars: computerInfoEnv, tools } } } });
    await s().refreshComputerUse();
    expect(bridge.methods()).toEqual(['config/read']);
    expect(s().computerSkill).toBe(skillPath);
  });
});

describe('refreshWorkspaceTools', () => {
  const cases: { name: string; on: boolean; entry: Obj | undefined; write: unknown }[] = [
    { name: 'on with the running executable: nothing', on: true, entry: workspaceEntry, write: undefined },
    { name: 'on with another executable: replaced', on: true, entry: { ...workspaceEntry, command: '/old/exe' }, write: workspaceEntry },
    { name: 'on without an entry: written', on: true, entry: undefined, write: workspaceEntry },
    { name: 'off with an entry: removed with null', on: false, entry: workspaceEntry, write: null },
    { name: 'off without an entry: nothing', on: false, entry: undefined, write: undefined },
  ];
  it.each(cases)('$name', async ({ on, entry, write }) => {
    installHarness({ config: entry ? { mcp_servers: { workspace: entry } } : {} });
    appStore.setState({ workspaceTools: on });
    await s().refreshWorkspaceTools();
    expect(bridge.commands()[0]).toEqual({ cmd: 'workspace_set_enabled', args: { enabled: on } });
    if (write === undefined) {
      expect(bridge.methods()).toEqual(['config/read']);
      return;
    }
    expect(bridge.methods()).toEqual(['config/read', 'config/batchWrite', 'config/mcpServer/reload']);
    expect(bridge.paramsOf('config/batchWrite')).toEqual([
      { edits: [{ keyPath: 'mcp_servers.workspace', value: write, mergeStrategy: 'replace' }], reloadUserConfig: true },
    ]);
  });

  it('stores the choice before applying it', async () => {
    installHarness({ config: { mcp_servers: { workspace: workspaceEntry } } });
    await s().setWorkspaceTools(false);
    expect(localStorage.getItem('workspaceTools')).toBe('off');
    expect(s().workspaceTools).toBe(false);
    expect(bridge.paramsOf('config/batchWrite')[0].edits[0].value).toBeNull();
  });
});

describe('account and sign-in', () => {
  it('marks a rejected token as signed out', async () => {
    installHarness();
    bridge.onCommand('account_info', () => ({ token: 'rejected' }));
    appStore.setState({ authenticated: true });
    await s().refreshAccount();
    expect(s()).toMatchObject({ account: { token: 'rejected' }, authenticated: false });
  });

  it('keeps the sign-in error, and clears it on the next try', async () => {
    let fail = true;
    bridge.onCommand('account_login', () => {
      if (fail) throw 'sign-in was cancelled';
      return null;
    });
    const pending = s().startLogin();
    expect(s().login).toEqual({ active: true, url: null, error: null });
    await pending;
    expect(s().login).toEqual({ active: false, url: null, error: 'sign-in was cancelled' });
    fail = false;
    await s().startLogin();
    expect(s().login).toEqual({ active: false, url: null, error: null });
  });

  it('logs out to the home screen', async () => {
    bridge.onCommand('account_logout', () => null);
    appStore.setState({ confirmingLogout: true, view: { kind: 'settings' }, authenticated: true, account: { token: 'valid' } as never });
    await s().logout();
    expect(s()).toMatchObject({ confirmingLogout: false, account: null, authenticated: false, view: { kind: 'home' } });
  });
});

describe('threads', () => {
  it('reads history once, with the stored status and the traces merged', async () => {
    installHarness();
    bridge.onRpc('thread/read', () => ({
      thread: {
        id: 't',
        path: '/h/rollout.jsonl',
        status: { type: 'idle' },
        turns: [{ id: 'u1', status: 'completed', items: [{ type: 'userMessage', id: 'm' }, { type: 'agentMessage', id: 'a' }] }],
      },
    }));
    bridge.onCommand('thread_trace', () => [{ turnId: 'u1', entries: [{ kind: 'reasoning', id: 'r', text: 'think' }, { kind: 'anchor' }] }]);
    appStore.setState({ threads: { t: { id: 't', status: { type: 'notLoaded' } } } });
    await s().openThread('t');
    await s().openThread('t');
    expect(bridge.paramsOf('thread/read')).toEqual([{ threadId: 't', includeTurns: true }]);
    expect(bridge.commands().filter((c) => c.cmd === 'thread_trace').map((c) => c.args)).toEqual([{ path: '/h/rollout.jsonl' }]);
    expect(s().threads.t).toEqual({ id: 't', path: '/h/rollout.jsonl', status: { type: 'notLoaded' } });
    expect(s().states.t.hydrated).toBe(true);
    expect(s().states.t.turns[0].items.map((i) => i.id)).toEqual(['m', 'r', 'a']);
  });

  it('marks a thread that cannot be read as hydrated', async () => {
    bridge.onRpc('thread/read', () => {
      throw 'thread t is not materialized yet';
    });
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await s().openThread('t');
    expect(s().states.t).toMatchObject({ hydrated: true, turns: [] });
    expect(log).not.toHaveBeenCalled();
    log.mockRestore();
  });

  it('archives and leaves the archived chat', async () => {
    bridge.onRpc('thread/archive', () => ({}));
    appStore.setState({ threads: { t: { id: 't' }, u: { id: 'u' } }, view: { kind: 'thread', id: 't' } });
    await s().archive('t');
    expect(bridge.paramsOf('thread/archive')).toEqual([{ threadId: 't' }]);
    expect(Object.keys(s().threads)).toEqual(['u']);
    expect(s().view).toEqual({ kind: 'home' });
  });

  it('answers a request after removing its card, without retrying a failure', async () => {
    const request = { id: 7, method: 'item/tool/requestUserInput', params: {} };
    appStore.setState({ requests: [request] });
    bridge.onCommand('rpc_respond', () => {
      throw 'gone';
    });
    await expect(s().answer(request, { answers: {} })).rejects.toBe('gone');
    expect(s().requests).toEqual([]);
    expect(bridge.commands()).toEqual([{ cmd: 'rpc_respond', args: { id: 7, result: { answers: {} } } }]);
  });

  it('lists the background terminals of loaded threads, a failure counting as none', async () => {
    bridge.onRpc('thread/loaded/list', () => ({ data: ['a', 'b', 'c'] }));
    bridge.onRpc('thread/backgroundTerminals/list', (p) => {
      if (p.threadId === 'b') throw 'gone';
      return { data: p.threadId === 'a' ? [{ processId: '1' }] : [] };
    });
    await s().refreshTerminals();
    expect(s().terminals).toEqual({ a: [{ processId: '1' }] });
  });
});

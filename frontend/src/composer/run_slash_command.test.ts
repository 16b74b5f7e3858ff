// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { resetPage } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { tables } from '../store/tables';
import { bridge } from '../store/test_bridge';
import { runSlashCommand, slashContext } from './run_slash_command';

beforeEach(() => resetPage());

describe('runSlashCommand', () => {
  const failures: [string, string, string][] = [
    ['model', '', 'Choose one from the list after /model.'],
    ['model', 'gpt-9', "There's no model called gpt-9."],
    ['effort', '', 'Choose one from the list after /effort.'],
    ['effort', 'low', "There's no effort called low."],
    ['permissions', '', 'Choose one from the list after /permissions.'],
    ['permissions', 'root', "There's no access mode called root."],
    ['rename', '', 'Say what to call it, like /rename Trip plan.'],
  ];
  it.each(failures)('/%s %j fails', async (name, arg, text) => {
    const before = appStore.getState();
    await expect(runSlashCommand(name, arg, 't1')).rejects.toThrow(text);
    const after = appStore.getState();
    expect([after.model, after.effort, after.access]).toEqual([before.model, before.effort, before.access]);
    expect(bridge.methods()).toEqual([]);
  });

  it('switches the model, keeping the effort only when the new model has it', async () => {
    await runSlashCommand('model', 'kimi-k3.1', 't1');
    expect(appStore.getState()).toMatchObject({ model: 'kimi-k3.1', effort: 'high' });
    appStore.getState().setEffort('low');
    await runSlashCommand('model', 'kimi-k3.1', 't1');
    expect(appStore.getState()).toMatchObject({ model: 'kimi-k3.1', effort: 'low' });
    expect(localStorage.getItem('model')).toBe('kimi-k3.1');
  });

  it('sets effort and access mode', async () => {
    await runSlashCommand('effort', 'high', 't1');
    await runSlashCommand('permissions', 'danger-full-access', 't1');
    expect(appStore.getState()).toMatchObject({ effort: 'high', access: 'danger-full-access' });
    expect(localStorage.getItem('access')).toBe('danger-full-access');
  });

  it('renames the chat through the harness', async () => {
    bridge.onRpc('thread/name/set', () => ({}));
    await runSlashCommand('rename', 'Trip plan', 't1');
    expect(bridge.rpc()).toEqual([['thread/name/set', { threadId: 't1', name: 'Trip plan' }]]);
  });

  it('does nothing that needs a chat outside one', async () => {
    for (const name of ['compact', 'rename', 'stop', 'archive']) await runSlashCommand(name, 'x', undefined);
    expect(bridge.calls).toEqual([]);
  });

  it('opens screens, panes and the changes panel', async () => {
    await runSlashCommand('files', '', 't1');
    expect(appStore.getState().dock).toBe('files');
    await runSlashCommand('diff', '', 't1');
    expect(appStore.getState()).toMatchObject({ panelOpen: true, panelTab: 'changes', dock: null });
    await runSlashCommand('settings', '', 't1');
    expect(appStore.getState().view).toEqual({ kind: 'settings' });
    await runSlashCommand('new', '', 't1');
    expect(appStore.getState().view).toEqual({ kind: 'home' });
  });

  it('compacts a loaded chat directly', async () => {
    bridge.onRpc('thread/compact/start', () => ({}));
    await runSlashCommand('compact', '', 't1');
    expect(bridge.rpc()).toEqual([['thread/compact/start', { threadId: 't1' }]]);
  });

  it('resumes a chat that is not loaded with the policies a message would carry', async () => {
    bridge.onRpc('thread/compact/start', () => ({}));
    appStore.setState((s) => ({ access: 'read-only', threads: { t1: { ...s.threads.t1, status: { type: 'notLoaded' } } } }));
    await runSlashCommand('compact', '', 't1');
    expect(bridge.rpc()).toEqual([
      ['thread/resume', { threadId: 't1', model: 'gpt-5', approvalPolicy: 'on-request', sandbox: 'read-only' }],
      ['thread/compact/start', { threadId: 't1' }],
    ]);
    expect(appStore.getState().threads.t1.status).toEqual({ type: 'idle' });
    expect(tables.lastAccess.get('t1')).toBe('read-only');
  });

  it('does not compact when the resume fails', async () => {
    appStore.setState((s) => ({ threads: { t1: { ...s.threads.t1, status: { type: 'notLoaded' } } } }));
    bridge.onRpc('thread/resume', () => {
      throw 'thread not found';
    });
    await expect(runSlashCommand('compact', '', 't1')).rejects.toBe('thread not found');
    expect(bridge.methods()).toEqual(['thread/resume']);
  });
});

describe('slashContext', () => {
  it('reads the options from the store', () => {
    const c = slashContext(appStore.getState(), true, false);
    expect(c).toMatchObject({ inThread: true, running: false, computerOn: false });
    expect(c.options.model).toEqual([
      { value: 'gpt-5', label: 'GPT-5', selected: true },
      { value: 'kimi-k3.1', label: 'Kimi K3.1', selected: false },
    ]);
    expect(c.options.effort.map((o) => [o.label, o.selected])).toEqual([
      ['Minimal', false],
      ['Medium', true],
      ['High', false],
    ]);
    expect(c.options.permissions.filter((o) => o.selected).map((o) => o.value)).toEqual(['workspace-write']);
  });

  it('has no efforts without a model', () => {
    appStore.setState({ models: [], model: null });
    expect(slashContext(appStore.getState(), false, false).options).toMatchObject({ model: [], effort: [] });
  });
});

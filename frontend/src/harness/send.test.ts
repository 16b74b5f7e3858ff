// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { reduceThread, emptyThreadState } from '../store/reduce_thread';
import { resetTables, tables } from '../store/tables';
import { bridge } from '../store/test_bridge';
import type { InputPart, Obj } from '../store/types';
import { carryOnText } from './send';
import { chatsDir, installHarness, models, skillPath } from './test_harness';

const s = () => appStore.getState();
const text = (t: string): InputPart[] => [{ type: 'text', text: t }];

beforeEach(async () => {
  localStorage.clear();
  bridge.reset();
  resetTables();
  appStore.setState(initialState());
  installHarness();
  await s().syncOnReady();
  bridge.calls = [];
});

// Applies a harness notification to one thread's state.
function notify(threadId: string, method: string, params: Obj) {
  appStore.setState((st) => ({
    states: { ...st.states, [threadId]: reduceThread(st.states[threadId] ?? emptyThreadState(), method, { threadId, ...params }) },
  }));
}

function withRunningTurn(threadId: string, turnId = 'run-1') {
  appStore.setState((st) => ({ threads: { ...st.threads, [threadId]: { id: threadId, status: { type: 'active' } } } }));
  notify(threadId, 'turn/started', { turn: { id: turnId } });
}

describe('a new chat', () => {
  it('with full access and computer use off: no approvals, the sandbox once, the policy again after a reload', async () => {
    s().setAccess('danger-full-access');
    await s().send(text('fix the build'));
    const [start] = bridge.paramsOf('thread/start');
    expect(start).toEqual({ model: 'gpt-5', approvalPolicy: 'never', sandbox: 'danger-full-access', cwd: s().project ?? undefined, serviceName: 'brivane_desktop' });
    const [turn] = bridge.paramsOf('turn/start');
    expect(turn).toMatchObject({ threadId: 'new-1', model: 'gpt-5', approvalPolicy: 'never', input: text('fix the build') });
    expect(turn).not.toHaveProperty('sandboxPolicy');

    resetTables(); // a page reload forgets what was sent
    appStore.setState((st) => ({ view: { kind: 'thread', id: 'new-1' }, threads: { ...st.threads, 'new-1': { ...st.threads['new-1'], status: { type: 'idle' } } } }));
    await s().send(text('again'));
    expect(bridge.paramsOf('turn/start')[1].sandboxPolicy).toEqual({ type: 'dangerFullAccess' });
  });

  it('asks for approvals with computer use on', async () => {
    s().setAccess('danger-full-access');
    appStore.setState({ computerSkill: skillPath });
    await s().send(text('hello'));
    expect(bridge.paramsOf('thread/start')[0].approvalPolicy).toBe('on-request');
    expect(bridge.paramsOf('turn/start')[0].approvalPolicy).toBe('on-request');
  });

  it('stores the thread, opens it from home and names it', async () => {
    appStore.setState({ project: '/src/app', effort: 'high' });
    const sending = s().send(text('/computer  $lint   tidy up the readme'));
    await expect(sending).rejects.toThrow('Turn on computer use in Settings first.');
    bridge.calls = [];

    await s().send(text('$lint tidy up the readme'));
    expect(bridge.paramsOf('thread/start')[0]).toMatchObject({ cwd: '/src/app' });
    expect(s().view).toEqual({ kind: 'thread', id: 'new-1' });
    expect(s().threads['new-1']).toMatchObject({ id: 'new-1', preview: '$lint tidy up the readme' });
    expect(s().states['new-1']).toMatchObject({ hydrated: true, pendingUser: [{ content: text('$lint tidy up the readme') }] });
    expect(s().starting).toBeNull();
    const title = bridge.commands().find((c) => c.cmd === 'thread_generate_title');
    expect(title?.args).toEqual({ threadId: 'new-1', text: 'tidy up the readme', model: 'gpt-5', effort: 'minimal' });
  });

  it('stays on the screen the user moved to meanwhile, and asks for no title without text', async () => {
    appStore.setState({ view: { kind: 'settings' } });
    await s().send([{ type: 'localImage', path: '/tmp/a.png' }]);
    expect(s().view).toEqual({ kind: 'settings' });
    expect(bridge.commands().map((c) => c.cmd)).not.toContain('thread_generate_title');
  });

  it('works in the chats folder outside a project, and refuses without one', async () => {
    s().setProject(null);
    await s().send(text('hi'));
    expect(bridge.paramsOf('thread/start')[0].cwd).toBe(chatsDir);
    appStore.setState({ noProjectDir: null, view: { kind: 'home' } });
    await expect(s().send(text('hi'))).rejects.toThrow("The folder for chats outside a project isn't available.");
    expect(bridge.paramsOf('thread/start').length).toBe(1);
  });

  it('shows the message as starting while the thread starts, and clears it on failure', async () => {
    let seen: unknown = null;
    bridge.onRpc('thread/start', () => {
      seen = s().starting;
      throw 'harness busy';
    });
    await expect(s().send(text('hi'))).rejects.toBe('harness busy');
    expect(seen).toEqual(text('hi'));
    expect(s().starting).toBeNull();
  });
});

describe('turns in an existing chat', () => {
  beforeEach(() => {
    appStore.setState({ threads: { t: { id: 't', status: { type: 'idle' } } }, view: { kind: 'thread', id: 't' } });
  });

  it('steers a running turn and queues the message', async () => {
    withRunningTurn('t');
    await s().send(text('also this'));
    const [steer] = bridge.paramsOf('turn/steer');
    expect(steer).toMatchObject({ threadId: 't', input: text('also this'), expectedTurnId: 'run-1' });
    expect(s().states.t.pendingUser).toEqual([{ clientId: steer.clientUserMessageId, content: text('also this'), queued: true }]);
    expect(bridge.methods()).toEqual(['turn/steer']);
  });

  it('drops the pending message when steering fails', async () => {
    withRunningTurn('t');
    bridge.onRpc('turn/steer', () => {
      throw 'turn ended';
    });
    await expect(s().send(text('late'))).rejects.toBe('turn ended');
    expect(s().states.t.pendingUser).toEqual([]);
  });

  it('resumes a thread that is not loaded with the policies, then starts the turn without the sandbox again', async () => {
    appStore.setState({ threads: { t: { id: 't', status: { type: 'notLoaded' } } } });
    s().setAccess('read-only');
    await s().send(text('go'));
    expect(bridge.paramsOf('thread/resume')).toEqual([{ threadId: 't', model: 'gpt-5', approvalPolicy: 'on-request', sandbox: 'read-only' }]);
    expect(s().threads.t.status).toEqual({ type: 'idle' });
    expect(bridge.paramsOf('turn/start')[0]).not.toHaveProperty('sandboxPolicy');
  });

  it('sends the sandbox policy only when the access mode changed', async () => {
    await s().send(text('one'));
    await s().send(text('two'));
    s().setAccess('read-only');
    await s().send(text('three'));
    expect(bridge.paramsOf('turn/start').map((p) => p.sandboxPolicy)).toEqual([
      { type: 'workspaceWrite', writableRoots: [], networkAccess: false, excludeTmpdirEnvVar: false, excludeSlashTmp: false },
      undefined,
      { type: 'readOnly', networkAccess: false },
    ]);
  });

  it('keeps the policy to send after a failed start', async () => {
    bridge.onRpc('turn/start', () => {
      throw 'model overloaded';
    });
    await expect(s().send(text('one'))).rejects.toBe('model overloaded');
    expect(s().states.t.pendingUser).toEqual([]);
    expect(tables.lastAccess.has('t')).toBe(false);
    expect(tables.lastModel.has('t')).toBe(false);
    bridge.onRpc('turn/start', () => ({}));
    await s().send(text('two'));
    expect(bridge.paramsOf('turn/start')[1]).toHaveProperty('sandboxPolicy');
  });

  it('interrupts the running turn only', async () => {
    await s().interrupt('t');
    expect(bridge.methods()).toEqual([]);
    withRunningTurn('t', 'r9');
    await s().interrupt('t');
    expect(bridge.paramsOf('turn/interrupt')).toEqual([{ threadId: 't', turnId: 'r9' }]);
  });

  it('sends the queued messages together once the running turn stops', async () => {
    withRunningTurn('t');
    await s().send(text('first'));
    await s().send(text('second'));
    bridge.onRpc('turn/interrupt', (p) => {
      notify('t', 'turn/completed', { turn: { id: p.turnId, status: 'interrupted' } });
      return {};
    });
    await s().sendQueuedNow('t');
    const [turn] = bridge.paramsOf('turn/start');
    expect(turn.input).toEqual([...text('first'), ...text('second')]);
    expect(s().states.t.pendingUser).toEqual([{ clientId: turn.clientUserMessageId, content: turn.input }]);
  });

  it('keeps the queue unmarked when the interrupt fails', async () => {
    withRunningTurn('t');
    await s().send(text('first'));
    bridge.onRpc('turn/interrupt', () => {
      throw 'no such turn';
    });
    await expect(s().sendQueuedNow('t')).rejects.toBe('no such turn');
    expect(s().states.t.pendingUser.map((e) => [e.queued, e.sendNow])).toEqual([[true, undefined]]);
  });
});

describe('/computer', () => {
  beforeEach(() => {
    appStore.setState({ computerSkill: skillPath });
  });

  const refusals: { name: string; message: string; list?: Obj[]; current?: string }[] = [
    { name: 'alone', message: '/computer', list: undefined },
    { name: 'alone with spaces', message: '  /computer   ', list: undefined },
    { name: 'without a model that sees, none listed', message: '/computer open Notepad', list: [models[0]] },
    { name: 'with another model that sees', message: '/computer open Notepad', list: [models[0], { id: 'eye', displayName: 'Eye', inputModalities: ['image'] }] },
    { name: 'with an unlisted current model', message: '/computer open Notepad', list: [models[0]], current: 'gone' },
  ];
  const expected: Record<string, string> = {
    alone: 'Say what to do, like /computer open Notepad.',
    'alone with spaces': 'Say what to do, like /computer open Notepad.',
    'without a model that sees, none listed': "GPT-5 can't see the screen.",
    'with another model that sees': "GPT-5 can't see the screen. Switch to Eye to use /computer.",
    'with an unlisted current model': "This model can't see the screen.",
  };
  it.each(refusals)('refuses $name and starts nothing', async ({ name, message, list, current }) => {
    if (list) appStore.setState({ models: list as never });
    if (current) appStore.setState({ model: current });
    await expect(s().send(text(message))).rejects.toThrow(expected[name]);
    expect(bridge.calls).toEqual([]);
    expect(s().starting).toBeNull();
  });

  it('starts the chat on the computer model once its tools are ready', async () => {
    appStore.setState({ effort: 'minimal' });
    bridge.onRpc('thread/start', () => {
      tables.computerStartup.set('c1', 'ready');
      return { thread: { id: 'c1', status: { type: 'idle' } } };
    });
    await s().send(text('/computer open Notepad'));
    expect(bridge.paramsOf('thread/start')[0].model).toBe('kimi-k3.1');
    const [turn] = bridge.paramsOf('turn/start');
    // The current effort is not one the computer model takes: its default.
    expect(turn).toMatchObject({ model: 'kimi-k3.1', effort: 'high' });
    expect(turn.input).toEqual([
      { type: 'text', text: '$computer-use open Notepad' },
      { type: 'skill', name: 'computer-use', path: skillPath },
    ]);
    expect(bridge.commands().find((c) => c.cmd === 'thread_generate_title')?.args.text).toBe('open Notepad');
  });

  it('tries one more thread when the tools of the first fail, then gives up', async () => {
    let n = 0;
    bridge.onRpc('thread/start', () => {
      n++;
      tables.computerStartup.set(`c${n}`, 'failed');
      return { thread: { id: `c${n}` } };
    });
    await expect(s().send(text('/computer open Notepad'))).rejects.toThrow(
      "The computer tools didn't start, so nothing was done. Try again, or restart the harness in Settings.",
    );
    expect(n).toBe(2);
    expect(bridge.methods()).not.toContain('turn/start');
    expect(s().starting).toBeNull();
  });

  it('refuses in a chat whose computer tools failed', async () => {
    appStore.setState({ threads: { t: { id: 't', status: { type: 'idle' } } } });
    tables.computerStartup.set('t', 'failed');
    await expect(s().send(text('/computer click OK'), 't')).rejects.toThrow(
      "The computer tools didn't start in this chat. Start a new chat and try again.",
    );
    expect(s().states.t.pendingUser).toEqual([]);
  });

  it('hands a turn that starts using the desktop to the computer model once', async () => {
    appStore.setState({ threads: { t: { id: 't', status: { type: 'idle' } } } });
    await s().send(text('look at my screen'), 't');
    notify('t', 'turn/started', { turn: { id: 'turn-1' } });
    bridge.onRpc('turn/interrupt', (p) => {
      notify('t', 'turn/completed', { turn: { id: p.turnId, status: 'interrupted' } });
      return {};
    });
    await s().handOffComputer('t', 'turn-1');
    await s().handOffComputer('t', 'turn-1');
    expect(bridge.paramsOf('turn/interrupt')).toEqual([{ threadId: 't', turnId: 'turn-1' }]);
    const second = bridge.paramsOf('turn/start')[1];
    expect(second).toMatchObject({ model: 'kimi-k3.1', input: [{ type: 'text', text: `$computer-use ${carryOnText}` }, { type: 'skill', path: skillPath }] });
  });

  it('does not hand off a turn already on the computer model', async () => {
    appStore.setState({ threads: { t: { id: 't', status: { type: 'idle' } } }, model: 'kimi-k3.1' });
    await s().send(text('look'), 't');
    await s().handOffComputer('t', 'turn-1');
    expect(bridge.methods()).toEqual(['turn/start']);
  });
});

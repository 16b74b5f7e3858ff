// A fresh page for the chat, composer and request-card tests: an empty
// store with one open chat, the stand-in bridge answering like a ready
// harness, and builders for the records a chat holds.
//
//   vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { installHarness, models } from '../harness/test_harness';
import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { emptyThreadState, reduceThread } from '../store/reduce_thread';
import type { AppState } from '../store/state';
import { resetTables } from '../store/tables';
import { bridge } from '../store/test_bridge';
import type { Item, ModelRecord, ServerRequest, ThreadState, Turn } from '../store/types';

export const threadId = 't1';
export const listedModels = models.filter((m) => !m.hidden) as ModelRecord[];

export function resetPage(extra: Partial<AppState> = {}): void {
  localStorage.clear();
  bridge.reset();
  resetTables();
  installHarness();
  appStore.setState({
    ...initialState(),
    server: { state: 'ready', binary: '/b', home: '/h', userAgent: 'brivane/1' },
    authenticated: true,
    models: listedModels,
    model: 'gpt-5',
    effort: 'medium',
    threads: { [threadId]: { id: threadId, cwd: '/home/u/proj', status: { type: 'idle' } } },
    states: { [threadId]: { ...emptyThreadState(), hydrated: true } },
    view: { kind: 'thread', id: threadId },
    ...extra,
  });
}

export function turn(id: string, items: Item[], extra: Partial<Turn> = {}): Turn {
  return { id, items, status: 'completed', error: null, ...extra };
}

// Replaces the open chat's state.
export function setChat(state: Partial<ThreadState>): void {
  appStore.setState((s) => ({ states: { ...s.states, [threadId]: { ...emptyThreadState(), hydrated: true, ...state } } }));
}

// Feeds harness notifications through the page's own reducer, as the
// notification queue would.
export function notify(method: string, params: Record<string, unknown>): void {
  appStore.setState((s) => {
    const state = s.states[threadId] ?? emptyThreadState();
    return { states: { ...s.states, [threadId]: reduceThread(state, method, { threadId, ...params }) } };
  });
}

export function request(id: unknown, method: string, params: Record<string, unknown>): ServerRequest {
  return { id, method, params: { threadId, ...params } };
}

// The answers the page sent with `rpc_respond`, as {id, result}.
export function responses(): unknown[] {
  return bridge.commands().filter((c) => c.cmd === 'rpc_respond').map((c) => c.args);
}

// Sending user messages: new chats, turns, steering a running turn, the
// queue that is sent as soon as the running turn stops, and moving a turn
// to the computer model when it starts to use the desktop.

import type { StoreApi } from 'zustand';
import { harnessCall, threadGenerateTitle } from '../bridge/commands';
import {
  computerInput,
  computerModel,
  modelName,
  parseComputerCommand,
  stripCommandWords,
  takesImages,
} from '../lib/computer';
import { effortForSwitch, findModel, lightestEffort } from '../lib/effort';
import { newId } from '../lib/ids';
import { approvalPolicyFor, sandboxFor, sandboxPolicyFor } from '../lib/policy';
import { runningTurn } from '../store/derived';
import { emptyThreadState } from '../store/reduce_thread';
import type { AppState, HarnessSlice } from '../store/state';
import { tables } from '../store/tables';
import type { InputPart, Obj, PendingUser, ThreadRecord } from '../store/types';

type Set = StoreApi<AppState>['setState'];
type Get = StoreApi<AppState>['getState'];

export const turnEndPollMs = 50;
export const turnEndLimitMs = 15000;
export const computerToolsPollMs = 100;
export const computerToolsLimitMs = 12000;

export const carryOnText =
  'Carry on with my last request from where it stopped, using the computer tools where they are needed.';

export interface TurnOverride {
  model: string | null;
  effort: string | null;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Polls `done` until it holds or the time is up; answers whether it held.
async function pollUntil(done: () => boolean, everyMs: number, limitMs: number): Promise<boolean> {
  const deadline = Date.now() + limitMs;
  for (;;) {
    if (done()) return true;
    if (Date.now() >= deadline) return false;
    await sleep(everyMs);
  }
}

// Sets `key` only when it has a value: the harness treats a present key as
// a choice, so an empty one must be left out rather than sent as null.
function withOptional(params: Obj, key: string, value: unknown): Obj {
  if (value !== undefined && value !== null && value !== '') params[key] = value;
  return params;
}

function firstPartText(content: InputPart[]): string {
  const first = content[0];
  return first?.type === 'text' && typeof first.text === 'string' ? first.text : '';
}

function firstTextPart(content: InputPart[]): string {
  const part = content.find((p) => p.type === 'text' && typeof p.text === 'string');
  return part ? (part.text as string) : '';
}

export function waitForTurnEnd(get: Get, threadId: string, turnId: string): Promise<boolean> {
  return pollUntil(() => runningTurn(get().states[threadId])?.id !== turnId, turnEndPollMs, turnEndLimitMs);
}

// Whether the thread's computer tool server came up. A failure ends the
// wait at once; still pending at the deadline counts as failed.
export async function waitForComputerTools(threadId: string): Promise<boolean> {
  await pollUntil(() => tables.computerStartup.get(threadId) !== undefined && tables.computerStartup.get(threadId) !== 'pending', computerToolsPollMs, computerToolsLimitMs);
  return tables.computerStartup.get(threadId) === 'ready';
}

export function createSendActions(set: Set, get: Get): Pick<HarnessSlice, 'send' | 'sendQueuedNow' | 'interrupt' | 'handOffComputer'> {
  const updatePending = (threadId: string, f: (list: PendingUser[]) => PendingUser[]) =>
    set((s) => {
      const state = s.states[threadId] ?? emptyThreadState();
      const pendingUser = f(state.pendingUser);
      if (pendingUser === state.pendingUser && s.states[threadId]) return s;
      return { states: { ...s.states, [threadId]: { ...state, pendingUser } } };
    });
  const addPending = (threadId: string, entry: PendingUser) => updatePending(threadId, (l) => [...l, entry]);
  const removePending = (threadId: string, clientId: string) =>
    updatePending(threadId, (l) => (l.some((e) => e.clientId === clientId) ? l.filter((e) => e.clientId !== clientId) : l));

  // Starts a turn. The sandbox policy goes only with the first turn after
  // the access mode changed for this thread (or after a reload); the
  // remembered mode and model move only once the harness took the turn, so
  // a failed start sends the user's policy again next time.
  async function startTurn(threadId: string, input: InputPart[], clientId: string, override?: TurnOverride) {
    const s = get();
    const model = override ? override.model : s.model;
    const effort = override ? override.effort : s.effort;
    const access = s.access;
    const params: Obj = { threadId, input, clientUserMessageId: clientId };
    withOptional(params, 'model', model);
    withOptional(params, 'effort', effort);
    params.approvalPolicy = approvalPolicyFor(access, s.computerSkill);
    if (tables.lastAccess.get(threadId) !== access) params.sandboxPolicy = sandboxPolicyFor(access);
    try {
      await harnessCall('turn/start', params);
    } catch (e) {
      removePending(threadId, clientId);
      throw e;
    }
    tables.lastAccess.set(threadId, access);
    if (model) tables.lastModel.set(threadId, model);
  }

  async function send(content: InputPart[], threadId?: string): Promise<void> {
    const s0 = get();
    let input = content;
    let override: TurnOverride | undefined;
    const task = content[0]?.type === 'text' ? parseComputerCommand(firstPartText(content)) : null;
    const isComputer = task !== null;
    if (isComputer) {
      if (!s0.computerSkill) throw new Error('Turn on computer use in Settings first.');
      if (task === '') throw new Error('Say what to do, like /computer open Notepad.');
      const cm = computerModel(s0.models, s0.model);
      if (!cm) {
        const current = findModel(s0.models, s0.model);
        const other = s0.models.find(takesImages);
        const hint = other ? ` Switch to ${modelName(other)} to use /computer.` : '';
        throw new Error(`${modelName(current)} can't see the screen.${hint}`);
      }
      override = { model: cm.id, effort: effortForSwitch(cm, s0.effort) };
      input = computerInput(task, s0.computerSkill);
    }

    const clientId = newId();
    const entry: PendingUser = { clientId, content: input };
    const target = threadId ?? (s0.view.kind === 'thread' ? s0.view.id : undefined);
    const model = override ? override.model : s0.model;

    if (target !== undefined) {
      const running = runningTurn(get().states[target]);
      addPending(target, running ? { ...entry, queued: true } : entry);
      if (isComputer && tables.computerStartup.get(target) === 'failed') {
        removePending(target, clientId);
        throw new Error("The computer tools didn't start in this chat. Start a new chat and try again.");
      }
      if (running) {
        try {
          await harnessCall('turn/steer', {
            threadId: target,
            input,
            clientUserMessageId: clientId,
            expectedTurnId: running.id,
          });
        } catch (e) {
          removePending(target, clientId);
          throw e;
        }
        return;
      }
      if (get().threads[target]?.status?.type === 'notLoaded') {
        const s = get();
        const access = s.access;
        const params: Obj = { threadId: target };
        withOptional(params, 'model', model);
        params.approvalPolicy = approvalPolicyFor(access, s.computerSkill);
        params.sandbox = sandboxFor(access);
        let resumed: Obj;
        try {
          resumed = await harnessCall('thread/resume', params);
        } catch (e) {
          removePending(target, clientId);
          throw e;
        }
        const status = resumed?.thread?.status;
        if (status) {
          set((st) => (st.threads[target] ? { threads: { ...st.threads, [target]: { ...st.threads[target], status } } } : st));
        }
        tables.lastAccess.set(target, access);
      }
      await startTurn(target, input, clientId, override);
      return;
    }

    // A new chat.
    const s = get();
    if (s.noProject && !s.noProjectDir) throw new Error("The folder for chats outside a project isn't available.");
    const access = s.access;
    const params: Obj = {};
    withOptional(params, 'model', model);
    params.approvalPolicy = approvalPolicyFor(access, s.computerSkill);
    params.sandbox = sandboxFor(access);
    withOptional(params, 'cwd', s.noProject ? s.noProjectDir : s.project);
    params.serviceName = 'brivane_desktop';

    let thread: ThreadRecord;
    set({ starting: input });
    try {
      thread = (await harnessCall('thread/start', params)).thread;
      if (isComputer && !(await waitForComputerTools(thread.id))) {
        // The tool server sometimes loses a race at start; one more thread
        // usually gets it. The first thread is left as it is.
        thread = (await harnessCall('thread/start', params)).thread;
        if (!(await waitForComputerTools(thread.id))) {
          throw new Error(
            "The computer tools didn't start, so nothing was done. Try again, or restart the harness in Settings.",
          );
        }
      }
    } finally {
      set({ starting: null });
    }

    const id = thread.id;
    tables.lastAccess.set(id, access);
    const { turns: _turns, ...record } = thread as Obj;
    set((st) => ({
      threads: { ...st.threads, [id]: { ...st.threads[id], ...record, id, preview: firstPartText(input) } },
      states: { ...st.states, [id]: { ...emptyThreadState(), hydrated: true, pendingUser: [entry] } },
      view: st.view.kind === 'home' ? { kind: 'thread', id } : st.view,
    }));

    await startTurn(id, input, clientId, override);

    const titleText = stripCommandWords(firstTextPart(content));
    if (titleText !== '') {
      const current = get();
      threadGenerateTitle(id, titleText, current.model, lightestEffort(findModel(current.models, current.model))).catch(
        (e) => console.warn('chat title', e),
      );
    }
  }

  async function sendQueuedNow(threadId: string): Promise<void> {
    const running = runningTurn(get().states[threadId]);
    if (!running) return;
    const queued = (get().states[threadId]?.pendingUser ?? []).filter((e) => e.queued).map((e) => e.clientId);
    if (queued.length === 0) return;
    const marked = new Set(queued);
    const mark = (on: boolean) =>
      updatePending(threadId, (l) =>
        l.map((e) => {
          if (!marked.has(e.clientId)) return e;
          if (on) return { ...e, sendNow: true };
          const { sendNow: _sendNow, ...rest } = e;
          return rest;
        }),
      );

    mark(true);
    try {
      await harnessCall('turn/interrupt', { threadId, turnId: running.id });
      if (!(await waitForTurnEnd(get, threadId, running.id))) {
        throw new Error("The run didn't stop, so your message is still queued.");
      }
    } catch (e) {
      mark(false);
      throw e;
    }

    // The interrupted turn's completion kept the marked messages; they go
    // out together as one new turn.
    const clientId = newId();
    let content: InputPart[] = [];
    updatePending(threadId, (l) => {
      const sending = l.filter((e) => marked.has(e.clientId) && e.sendNow);
      content = sending.flatMap((e) => e.content);
      return [...l.filter((e) => !(marked.has(e.clientId) && e.sendNow)), { clientId, content }];
    });
    await startTurn(threadId, content, clientId);
  }

  async function interrupt(threadId: string): Promise<void> {
    const running = runningTurn(get().states[threadId]);
    if (running) await harnessCall('turn/interrupt', { threadId, turnId: running.id });
  }

  // A turn that starts using the desktop on a model that cannot see it well
  // is stopped and carried on by the computer model.
  async function handOffComputer(threadId: string, turnId: string): Promise<void> {
    const s = get();
    if (!s.computerSkill || tables.handedOff.has(turnId)) return;
    const last = tables.lastModel.get(threadId);
    if (!last) return;
    const cm = computerModel(s.models, s.model);
    if (!cm || cm.id === last) return;

    tables.handedOff.add(turnId);
    await harnessCall('turn/interrupt', { threadId, turnId });
    if (!(await waitForTurnEnd(get, threadId, turnId))) {
      throw new Error(`The run didn't stop, so it couldn't move to ${modelName(cm)}.`);
    }
    const clientId = newId();
    const input = computerInput(carryOnText, s.computerSkill);
    addPending(threadId, { clientId, content: input });
    await startTurn(threadId, input, clientId, { model: cm.id, effort: effortForSwitch(cm, get().effort) });
  }

  return { send, sendQueuedNow, interrupt, handOffComputer };
}

// The "pet-state" payload: the main page's store condensed to what the pet
// shows. Pure functions of the store and the clock, apart from
// `lastActiveAt`, which `petStateFor` moves forward while anything happens.

import { computerActionLabel } from '../chat/computer_action_label';
import { runningToolCall, screenPreviewFor, threadItems } from '../chat/computer_calls';
import { itemLabel } from '../chat/item_label';
import type { PetApproval, PetCard, PetRecent, PetState } from '../pet/payload';
import { isToolCallApproval } from '../requests/decision_label';
import { chatName, chatTitle, runningTurn } from '../store/derived';
import type { AppState } from '../store/state';
import type { Obj, ServerRequest } from '../store/types';

export type PetStore = Pick<
  AppState,
  'pet' | 'server' | 'authenticated' | 'requests' | 'threads' | 'states' | 'starting' | 'lastOutcome' | 'typingAtX'
>;

export const petSizes: Record<string, number> = { small: 96, medium: 128, large: 192 };

const computerServer = 'computer';

// The main page's clock of the user's and the agent's last activity.
let lastActiveAt = Date.now();

// For tests: the clock as a fresh page would start it.
export function resetLastActiveAt(at: number): void {
  lastActiveAt = at;
}

export function activeChatIds(s: PetStore): string[] {
  const ids: string[] = [];
  for (const thread of Object.values(s.threads)) {
    if (thread.status?.type === 'active' && !thread.parentThreadId) ids.push(thread.id);
  }
  for (const [id, state] of Object.entries(s.states)) {
    if (state.pendingUser.length > 0 && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

export function petTitleFor(s: PetStore, threadId: string): string {
  return chatName(s.threads[threadId]) || s.pet.name;
}

export function runningStatusLine(s: PetStore, threadId: string): string {
  const turn = runningTurn(s.states[threadId]);
  if (turn) {
    for (let i = turn.items.length - 1; i >= 0; i--) {
      if (turn.items[i].status === 'inProgress') return itemLabel(turn.items[i]);
    }
  }
  return 'Thinking';
}

function requestThreadId(request: ServerRequest | undefined): string | null {
  const id = request?.params?.threadId;
  return typeof id === 'string' && id !== '' ? id : null;
}

export function petCardFor(s: PetStore): PetCard | null {
  const waitingOn = requestThreadId(s.requests[0]);
  if (waitingOn) return { threadId: waitingOn, title: petTitleFor(s, waitingOn), status: 'Needs your OK', state: 'waiting' };
  if (s.starting) {
    const text = s.starting.find((part) => part.type === 'text' && typeof part.text === 'string')?.text;
    return { threadId: null, title: text || s.pet.name, status: 'Starting', state: 'running' };
  }
  const active = activeChatIds(s)[0];
  if (active !== undefined) {
    return { threadId: active, title: petTitleFor(s, active), status: runningStatusLine(s, active), state: 'running' };
  }
  const outcome = s.lastOutcome;
  if (outcome && outcome.status !== 'interrupted') {
    const failed = outcome.status === 'failed';
    return {
      threadId: outcome.threadId,
      title: petTitleFor(s, outcome.threadId),
      status: failed ? 'That run failed' : 'Done',
      state: failed ? 'failed' : 'done',
    };
  }
  return null;
}

function commandDetail(p: Obj): string | null {
  const actions = p.commandActions;
  if (Array.isArray(actions) && actions.length === 1 && typeof actions[0]?.command === 'string') return actions[0].command;
  if (typeof p.command === 'string') return p.command;
  const host = p.networkApprovalContext?.host;
  return typeof host === 'string' ? host : null;
}

export function petApprovalFor(s: PetStore, request: ServerRequest): PetApproval {
  const p: Obj = request.params ?? {};
  const requestId = request.id;
  switch (request.method) {
    case 'item/commandExecution/requestApproval':
      return { requestId, title: 'Run this command?', detail: commandDetail(p), quick: true };
    case 'item/fileChange/requestApproval':
      return { requestId, title: 'Apply these edits?', detail: typeof p.reason === 'string' ? p.reason : null, quick: true };
  }
  if (request.method === 'mcpServer/elicitation/request' && isToolCallApproval(p)) {
    const threadId = requestThreadId(request);
    const items = threadItems(threadId ? s.states[threadId] : undefined);
    const call = runningToolCall(items, p.serverName);
    const computer = p.serverName === computerServer;
    let title: string;
    if (call && computer) title = `${computerActionLabel(String(call.tool ?? ''), call.arguments, items)}?`;
    else if (call) title = `Run ${call.tool}?`;
    else title = String(p.message ?? '');
    return {
      requestId,
      title,
      detail: call && !computer ? (JSON.stringify(call.arguments) ?? null) : null,
      quick: call !== undefined,
      preview: call && computer ? (screenPreviewFor(items, call.arguments) ?? null) : null,
    };
  }
  return { requestId, title: `${s.pet.name} needs your input`, detail: null, quick: false };
}

export function petStateFor(s: PetStore, now: number = Date.now()): PetState {
  const jobs = activeChatIds(s).length + (s.starting ? 1 : 0);
  if (jobs > 0 || s.requests.length > 0 || s.typingAtX !== null) lastActiveAt = now;
  const recents: PetRecent[] = Object.values(s.threads)
    .filter((t) => !t.parentThreadId)
    .sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0))
    .slice(0, 5)
    .map((t) => ({ id: t.id, title: chatTitle(t), running: t.status?.type === 'active' }));
  const first = s.requests[0];
  const size = Object.hasOwn(petSizes, s.pet.size) ? petSizes[s.pet.size] : undefined;
  return {
    signals: { waitingRequests: s.requests.length, runningJobs: jobs, outcome: s.lastOutcome, lastActiveAt },
    card: petCardFor(s),
    approval: first ? petApprovalFor(s, first) : null,
    recents,
    typingAtX: s.typingAtX,
    ...(size !== undefined ? { size } : {}),
    showCard: s.pet.card,
    name: s.pet.name,
  };
}

// The main page's side of the desktop pet: it sends the pet page the
// condensed store ("pet-state") once it listens, then at most every 120 ms
// and only when it changed, answers the pet page's "pet-ready" with a fresh
// state, performs what the pet asks ("pet-command", from the pet's page only)
// with the store's own actions, and shows the pet window only while it may be
// shown.

import { reportError } from '../bridge/commands';
import { emitTo, listen } from '../bridge/native';
import { petFocusMain, petSetVisible } from '../bridge/pet_window';
import { petCommandEvent, petReadyEvent, petStateEvent, type PetCommand } from '../pet/payload';
import { defaultDecisions, isToolCallApproval } from '../requests/decision_label';
import { appStore } from '../store/app_store';
import type { AppState } from '../store/state';
import type { ServerRequest } from '../store/types';
import { petApprovalFor, petStateFor, type PetStore } from './pet_state';

export const petLabel = 'pet';
export const petThrottleMs = 120;

const elicitationMethod = 'mcpServer/elicitation/request';

// Whether the pet window should be on screen: switched on, the harness
// ready, and the user not known to be signed out.
export function petShouldShow(s: Pick<PetStore, 'pet' | 'server' | 'authenticated'>): boolean {
  return s.pet.visible && s.server?.state === 'ready' && s.authenticated !== false;
}

// The decisions a quick answer may carry for `request`; none for a request
// the pet does not answer.
export function petDecisionsFor(request: ServerRequest): readonly string[] {
  switch (request.method) {
    case 'item/commandExecution/requestApproval': {
      const offered = request.params?.availableDecisions;
      if (!Array.isArray(offered) || offered.length === 0) return defaultDecisions;
      return offered.filter((d): d is string => typeof d === 'string');
    }
    case 'item/fileChange/requestApproval':
      return defaultDecisions;
    case elicitationMethod:
      return isToolCallApproval(request.params) ? ['accept', 'decline'] : [];
    default:
      return [];
  }
}

export async function openFromPet(threadId: string | null): Promise<void> {
  const s = appStore.getState();
  s.navigate(threadId ? { kind: 'thread', id: threadId } : { kind: 'home' });
  await petFocusMain();
}

async function answerFromPet(s: AppState, requestId: unknown, decision: string): Promise<void> {
  const request = s.requests.find((r) => r.id === requestId);
  if (!request) return;
  // The pet answers only what its card offers as quick, and only with a
  // decision the request allows; anything else is answered on the full card.
  const quick = petApprovalFor(s, request).quick;
  if (!quick || !petDecisionsFor(request).includes(decision)) {
    const threadId = request.params?.threadId;
    await openFromPet(typeof threadId === 'string' ? threadId : null);
    return;
  }
  const result =
    request.method === elicitationMethod
      ? { action: decision, content: decision === 'accept' ? {} : null, _meta: null }
      : { decision };
  await s.answer(request, result);
}

export async function handlePetCommand(command: PetCommand): Promise<void> {
  const s = appStore.getState();
  switch (command?.type) {
    case 'send':
      await s.send([{ type: 'text', text: command.text }], command.threadId ?? undefined);
      return;
    case 'stop':
      if (command.threadId) await s.interrupt(command.threadId);
      return;
    case 'open':
      await openFromPet(command.threadId ?? null);
      return;
    case 'answer':
      await answerFromPet(s, command.requestId, command.decision);
      return;
    case 'hide':
      s.setPet({ visible: false });
      return;
  }
}

// Starts the bridge; resolves once its listeners are registered, to a
// function that stops it (the page never does; tests do).
export async function petBridge(): Promise<() => void> {
  let lastSent = '';
  let pending: ReturnType<typeof setTimeout> | null = null;
  let askedVisible: boolean | null = null;
  const stops: (() => void)[] = [];

  const sendState = (forced: boolean) => {
    if (pending !== null) clearTimeout(pending);
    pending = null;
    const payload = petStateFor(appStore.getState());
    const text = JSON.stringify(payload);
    if (!forced && text === lastSent) return;
    lastSent = text;
    emitTo(petLabel, petStateEvent, payload).catch(() => undefined);
  };

  const updateVisibility = () => {
    const wanted = petShouldShow(appStore.getState());
    if (wanted === askedVisible) return;
    askedVisible = wanted;
    petSetVisible(wanted).catch(reportError);
  };

  try {
    // A throttle, not a debounce: a steady stream of changes still sends
    // every 120 ms.
    stops.push(
      appStore.subscribe(() => {
        if (pending === null) pending = setTimeout(() => sendState(false), petThrottleMs);
      }),
    );
    stops.push(await listen<null>(petReadyEvent, () => sendState(true)));
    stops.push(
      await listen<PetCommand>(petCommandEvent, (command, source) => {
        // This channel approves commands and sends prompts: only the pet's
        // own page may use it.
        if (source !== petLabel) return;
        handlePetCommand(command).catch(reportError);
      }),
    );
    stops.push(appStore.subscribe(updateVisibility));
    updateVisibility();
    // The pet page may have announced itself before this page listened, and
    // its "pet-ready" is then lost: a state now reaches a pet page that is
    // already listening, and one that is not yet will still announce itself.
    sendState(true);
  } catch (error) {
    reportError(error);
  }
  return () => {
    if (pending !== null) clearTimeout(pending);
    for (const stop of stops) stop();
  };
}

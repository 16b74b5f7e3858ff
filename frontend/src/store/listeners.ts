// The events the main page listens to for its whole life, and the page's
// start-up. Server requests and every event other than the queued harness
// notifications are handled at once, so a request is always stored before
// the notification that resolves it is applied.

import { listen } from '../bridge/native';
import { refuseRequest, reportError, respondToRequest, serverStatus } from '../bridge/commands';
import { petBridge } from '../pet_bridge/pet_bridge';
import { appStore } from './app_store';
import { notificationQueue } from './notifications';
import { tables } from './tables';
import type { Approval, BrowserState, Obj, ServerRequest, ServerStatus, TerminalInfo } from './types';

// Requests that wait for the user; cards show them until answered.
export const keptRequestMethods = new Set([
  'item/commandExecution/requestApproval',
  'item/fileChange/requestApproval',
  'item/permissions/requestApproval',
  'item/tool/requestUserInput',
  'mcpServer/elicitation/request',
]);

export const methodNotFound = -32601;

export function handleServerRequest(payload: Obj): void {
  const request: ServerRequest = { ...payload, id: payload.id, method: payload.method, params: payload.params };
  if (keptRequestMethods.has(request.method)) {
    appStore.setState((s) => ({ requests: [...s.requests, request] }));
    return;
  }
  // Failures of these answers have nowhere useful to go: the harness
  // gives up on its own when nobody answers.
  if (request.method === 'currentTime/read') {
    respondToRequest(request.id, { currentTimeAt: Math.floor(Date.now() / 1000) }).catch(() => undefined);
    return;
  }
  refuseRequest(request.id, methodNotFound, `Brivane Desktop cannot handle ${request.method}`).catch(() => undefined);
}

// Both the "server-status" event and the start-up's own `server_status` call
// report the status, in either order around one "ready": only the step into
// "ready" syncs, since a second sync would drop what the first one loaded.
function applyServerStatus(status: ServerStatus): Promise<void> | undefined {
  const wasReady = appStore.getState().server?.state === 'ready';
  appStore.setState({ server: status });
  if (status?.state !== 'ready' || wasReady) return undefined;
  return appStore.getState().syncOnReady().catch(reportError);
}

export function handleServerStatus(status: ServerStatus): void {
  void applyServerStatus(status);
}

function onTerminalOpened(info: TerminalInfo): void {
  appStore.setState((s) => ({
    dockTerminals: [...s.dockTerminals.filter((t) => t.id !== info.id), info],
    activeTerminal: info.id,
  }));
}

function onTerminalExit(id: number): void {
  appStore.setState((s) =>
    s.dockTerminals.some((t) => t.id === id)
      ? { dockTerminals: s.dockTerminals.map((t) => (t.id === id ? { ...t, running: false } : t)) }
      : s,
  );
}

function onTerminalClosed(id: number): void {
  appStore.setState((s) => {
    const dockTerminals = s.dockTerminals.filter((t) => t.id !== id);
    if (s.activeTerminal !== id) return { dockTerminals };
    const last = dockTerminals[dockTerminals.length - 1];
    return { dockTerminals, activeTerminal: last ? last.id : null };
  });
}

function onWorkspaceOpen(payload: Obj): void {
  const pane = payload?.pane;
  if (pane !== 'terminal' && pane !== 'browser' && pane !== 'files') return;
  appStore.getState().openDock(pane);
  if (typeof payload.path === 'string' && payload.path !== '') appStore.setState({ filesSelected: payload.path });
}

// The dock's listeners, in this order: terminals, browser, approvals, the
// agent asking to show something.
export async function listenToWorkspace(): Promise<void> {
  await listen<Obj>('terminal-output', (p) => {
    tables.terminalOutputSinks.get(p?.id)?.(p.data, p.end);
  });
  await listen<TerminalInfo>('terminal-opened', onTerminalOpened);
  await listen<Obj>('terminal-exit', (p) => onTerminalExit(p?.id));
  await listen<Obj>('terminal-closed', (p) => onTerminalClosed(p?.id));
  await listen<BrowserState>('browser-state', (browser) => appStore.setState({ browser }));
  await listen<Approval>('workspace-approval', (approval) =>
    appStore.setState((s) => ({ workspaceApprovals: [...s.workspaceApprovals, approval] })),
  );
  await listen<string>('workspace-approval-closed', (id) =>
    appStore.setState((s) => ({ workspaceApprovals: s.workspaceApprovals.filter((a) => a.id !== id) })),
  );
  await listen<Obj>('workspace-open', onWorkspaceOpen);
}

// Registers the page's thirteen lasting listeners, then catches up with a
// harness that was already ready before the page loaded.
export async function listenToHarness(): Promise<void> {
  await listen<Obj>('rpc-notification', (p) => notificationQueue.push({ method: p?.method, params: p?.params }));
  await listen<Obj>('rpc-request', handleServerRequest);
  await listen<ServerStatus>('server-status', handleServerStatus);
  await listen<string>('login-url', (url) => appStore.setState((s) => ({ login: { ...s.login, url } })));
  await listenToWorkspace();
  await listen<null>('automations-changed', () => {
    appStore.getState().refreshAutomations().catch(() => undefined);
  });

  await applyServerStatus(await serverStatus());
}

// The main page's start: its listeners, then the pet bridge; the caller then
// renders the root. A failure shows in the error alert.
export async function startApp(): Promise<void> {
  await listenToHarness().catch(reportError);
  await petBridge();
}

// The page's calls into the native side, one wrapper per command, plus the
// harness call that goes through `rpc`. Screens and the store call these,
// never `native.ts` directly, so the argument keys live in one place.
//
// Every wrapper resolves to the command's JSON result and rejects with the
// command's error text, a plain string.

import { invoke } from './native';
import type {
  AccountInfo,
  Automation,
  AutomationStatus,
  AutomationView,
  ComputerUseInfo,
  Decision,
  FilesView,
  Obj,
  Run,
  ServerStatus,
  TurnTrace,
  WorkingTree,
  WorkspaceInfo,
} from '../store/types';

// Calls a harness method; resolves to the harness's result and rejects with
// the harness's error message or the relay's own error text.
export function harnessCall<T = Obj>(method: string, params: unknown = {}): Promise<T> {
  return invoke<T>('rpc', { method, params });
}

// Answers a server request with its result.
export function respondToRequest(id: unknown, result: unknown): Promise<void> {
  return invoke<void>('rpc_respond', { id, result });
}

// Refuses a server request with a JSON-RPC error.
export function refuseRequest(id: unknown, code: number, message: string): Promise<void> {
  return invoke<void>('rpc_respond_error', { id, code, message });
}

// Where reported errors go. The store installs itself here when it is
// created, which keeps this module free of a dependency on the store.
let errorSink: (text: string) => void = (text) => console.error(text);

export function setErrorSink(sink: (text: string) => void): void {
  errorSink = sink;
}

// The text of a failure: a rejected command or harness call already is the
// text to show; an error the page raised itself reads "Error: {message}".
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return `Error: ${error.message}`;
  if (error && typeof error === 'object' && typeof (error as Obj).message === 'string') {
    return `Error: ${(error as Obj).message}`;
  }
  return String(error);
}

// The catch of every call that nobody awaits: shows the failure in the main
// window's alert.
export function reportError(error: unknown): void {
  errorSink(errorText(error));
}

// Page preferences in local storage. A storage that cannot be read or
// written (disabled, full, blocked) behaves as empty.
export const prefs = {
  get(key: string): string | null {
    try {
      return globalThis.localStorage?.getItem(key) ?? null;
    } catch {
      return null;
    }
  },
  set(key: string, value: string): void {
    try {
      globalThis.localStorage?.setItem(key, value);
    } catch {
      // A preference that cannot be kept only lasts until the page reloads.
    }
  },
};

// Commands without arguments.
export const serverStatus = () => invoke<ServerStatus>('server_status');
export const restartServer = () => invoke<void>('restart_server');
export const installBrivane = () => invoke<void>('install_brivane');
export const accountInfo = () => invoke<AccountInfo>('account_info');
export const accountLogin = () => invoke<void>('account_login');
export const accountLoginCancel = () => invoke<void>('account_login_cancel');
export const accountLogout = () => invoke<void>('account_logout');
export const noProjectDir = () => invoke<string>('no_project_dir');
export const automationList = () => invoke<AutomationView[]>('automation_list');
export const updaterCheck = <T = unknown>() => invoke<T>('updater_check');
export const updaterInstall = () => invoke<void>('updater_install');
export const updaterRelaunch = () => invoke<void>('updater_relaunch');

// Commands with arguments.
export const setBrivanePath = (path: string) => invoke<void>('set_brivane_path', { path });
export const gitWorkingTree = (cwd: string) => invoke<WorkingTree>('git_working_tree', { cwd });
export const fsFind = (root: string, names: string[]) =>
  invoke<Record<string, string>>('fs_find', { root, names });
export const browserOpenLink = (url: string) => invoke<void>('browser_open_link', { url });
export const threadTrace = (path: string) => invoke<TurnTrace[]>('thread_trace', { path });
export const threadGenerateTitle = (threadId: string, text: string, model: string | null, effort: string | null) =>
  invoke<unknown>('thread_generate_title', { threadId, text, model, effort });
export const automationSave = (automation: Partial<Automation>) =>
  invoke<Automation>('automation_save', { automation });
export const automationSetStatus = (id: string, status: AutomationStatus) =>
  invoke<void>('automation_set_status', { id, status });
export const automationDelete = (id: string) => invoke<void>('automation_delete', { id });
export const automationRunNow = (id: string) => invoke<Run>('automation_run_now', { id });

// Tool-server information used by the start-up sync.
export const computerUseInfo = () => invoke<ComputerUseInfo>('computer_use_info');
export const computerUseSkill = (install: boolean) => invoke<string>('computer_use_skill', { install });
export const workspaceInfo = () => invoke<WorkspaceInfo>('workspace_info');
export const workspaceSetEnabled = (enabled: boolean) => invoke<void>('workspace_set_enabled', { enabled });

// Tells the native side which folder the Files pane and the agent's file
// tools look at, and the file selected in it.
export const workspaceFilesView = (view: FilesView) => invoke<void>('workspace_files_view', { view });

// Answers one workspace approval; the card goes when the native side closes it.
export const workspaceDecide = (id: string, decision: Decision) => invoke<void>('workspace_decide', { id, decision });

// Records the main page holds. Harness records stay loose (`Obj`): the
// harness owns their shape and adds members over time, and the page passes
// most of them through untouched. The client's own records are typed whole.

// A JSON object as the harness sends it.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export type Obj = Record<string, any>;

export type ServerStatus =
  | { state: 'starting' }
  | { state: 'ready'; binary: string; home: string; userAgent: string }
  | { state: 'missingBinary' }
  | { state: 'stopped'; message: string };

export type TokenState = 'missing' | 'valid' | 'rejected';

export interface Quota {
  unit: string;
  limit: number;
  used: number;
  remaining: number;
  resetAt: string | null;
}

export interface AccountInfo {
  token: TokenState;
  name: string | null;
  email: string | null;
  plan: string | null;
  cliAccess: boolean;
  paymentFailed: boolean;
  billingUrl: string;
  quota: Quota | null;
}

export interface LoginState {
  active: boolean;
  url: string | null;
  error: string | null;
}

export type PetSize = 'small' | 'medium' | 'large' | (string & {});

export interface PetPrefs {
  visible: boolean;
  card: boolean;
  name: string;
  size: PetSize;
}

export interface LastOutcome {
  status: string;
  at: number;
  threadId: string;
}

export type CustomizePage = 'plugins' | 'plugin' | 'skills';

export type View =
  | { kind: 'home' }
  | { kind: 'thread'; id: string }
  | { kind: 'scheduled' }
  | { kind: 'settings' }
  | { kind: 'customize'; page: CustomizePage; tab?: 'personal'; id?: string };

export type DockPane = 'terminal' | 'browser' | 'files';

export type AccessMode = 'read-only' | 'workspace-write' | 'danger-full-access';

// Terminals and the embedded browser.
export interface TerminalInfo {
  id: number;
  title: string;
  cwd: string;
  running: boolean;
}

export interface Replay {
  data: string;
  end: number;
}

export interface BrowserTab {
  id: number;
  url: string;
  title: string;
  loading: boolean;
}

export interface BrowserState {
  tabs: BrowserTab[];
  active: number | null;
}

export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

// Workspace bridge.
export interface WorkspaceInfo {
  exe: string;
  flag: string;
  env: string[];
}

export interface FilesView {
  root: string | null;
  selected: string | null;
}

export interface Approval {
  id: string;
  title: string;
  detail: string;
  sessionLabel: string;
}

export type Decision = 'once' | 'session' | 'deny';

export interface Entry {
  path: string;
  name: string;
  isDir: boolean;
}

export type Preview =
  | { kind: 'image'; src: string; size: number }
  | { kind: 'text'; text: string; size: number; truncated: boolean }
  | { kind: 'binary'; size: number };

export interface WorkingTree {
  isRepo: boolean;
  branch: string | null;
  diff: string;
  untracked: string[];
  truncated: boolean;
}

// Computer use and the Wayland portal.
export interface ComputerUseInfo {
  exe: string;
  flag: string;
  supported: boolean;
  reason: string | null;
  portal: boolean;
  permissions: boolean;
  env: string[];
}

export interface MacPermissions {
  accessibility: boolean;
  screen: boolean;
}

export interface PortalStatus {
  available: boolean;
  allowed: boolean;
  install: string | null;
  reason: string | null;
}

// Automations keep the snake_case keys of their files.
export type AutomationStatus = 'ACTIVE' | 'PAUSED';

export interface Automation {
  version: number;
  id: string;
  kind: string;
  name: string;
  prompt: string;
  status: AutomationStatus;
  rrule: string;
  model: string | null;
  reasoning_effort: string | null;
  access: AccessMode;
  cwds: string[];
  created_at: number;
  updated_at: number;
}

export interface Run {
  id: string;
  threadId: string | null;
  trigger: 'schedule' | 'manual';
  status: 'running' | 'completed' | 'failed' | 'interrupted';
  startedAt: number;
  finishedAt: number | null;
  error: string | null;
}

export interface AutomationView extends Automation {
  nextRunAt: number | null;
  runs: Run[];
}

// Per-turn traces read from a thread's rollout log.
export type TraceEntry =
  | { kind: 'anchor' }
  | { kind: 'reasoning'; id: string; text: string }
  | {
      kind: 'command';
      id: string;
      command: string;
      output: string | null;
      exitCode: number | null;
      durationMs: number | null;
    }
  | { kind: 'tool'; id: string; tool: string; arguments: unknown; output: string | null };

export interface TurnTrace {
  turnId: string;
  entries: TraceEntry[];
}

// Chat state of one thread.
export interface Item extends Obj {
  type: string;
  id: string;
}

export type TurnStatus = 'inProgress' | 'completed' | 'interrupted' | 'failed';

export interface Turn {
  id: string;
  items: Item[];
  status: TurnStatus | (string & {});
  error: Obj | null;
  startedAt?: number | null;
  completedAt?: number | null;
  durationMs?: number | null;
}

export interface Plan {
  explanation: string | null;
  steps: Obj[];
}

// One part of the harness's input list (text, image, skill, ...).
export interface InputPart extends Obj {
  type: string;
}

export interface PendingUser {
  clientId: string;
  content: InputPart[];
  queued?: boolean;
  sendNow?: boolean;
}

export interface ThreadState {
  turns: Turn[];
  plan: Plan | null;
  usage: Obj | null;
  pendingUser: PendingUser[];
  hydrated: boolean;
}

export interface ThreadStatus extends Obj {
  type: string;
  activeFlags?: string[];
}

// A harness thread without its turns.
export interface ThreadRecord extends Obj {
  id: string;
  name?: string | null;
  preview?: string;
  cwd?: string;
  path?: string | null;
  status?: ThreadStatus;
  updatedAt?: number;
  parentThreadId?: string | null;
}

// A pending server request, kept whole as it came.
export interface ServerRequest {
  id: unknown;
  method: string;
  params: Obj;
}

export interface ModelRecord extends Obj {
  id: string;
  model?: string;
  displayName?: string;
  hidden?: boolean;
  isDefault?: boolean;
  inputModalities?: string[];
  supportedReasoningEfforts?: { reasoningEffort: string; description?: string }[];
  defaultReasoningEffort?: string | null;
}

export interface PluginProblem {
  id: string;
  message: string;
}

export interface PluginDraft {
  name: string;
  path: string;
  prompt: string;
}

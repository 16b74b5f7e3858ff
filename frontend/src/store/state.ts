// The shape of `appStore`, one interface per slice. Screens read fields
// through selectors and change shared state only through these actions.

import type {
  AccessMode,
  AccountInfo,
  Approval,
  AutomationView,
  BrowserState,
  CustomizePage,
  DockPane,
  InputPart,
  LastOutcome,
  LoginState,
  ModelRecord,
  Obj,
  PetPrefs,
  PluginDraft,
  PluginProblem,
  ServerRequest,
  ServerStatus,
  TerminalInfo,
  ThreadRecord,
  ThreadState,
  View,
} from './types';

export interface SessionSlice {
  server: ServerStatus;
  authenticated: boolean | null;
  account: AccountInfo | null;
  login: LoginState;
  confirmingLogout: boolean;
  pet: PetPrefs;
  lastOutcome: LastOutcome | null;
  typingAtX: number | null;
  computerSkill: string | null;
  mcpLoginAt: number;
  error: string | null;

  setError: (text: string | null) => void;
  setConfirmingLogout: (flag: boolean) => void;
  setTypingAtX: (x: number | null) => void;
  setPet: (partial: Partial<PetPrefs>) => void;
}

export interface UiSlice {
  view: View;
  panelOpen: boolean;
  panelTab: string;
  sidebarOpen: boolean;
  dock: DockPane | null;
  filesSelected: string | null;
  // How many of the page's own layers (gate, dialogs, open menus, the error
  // alert) are shown; the native browser view, drawn above the whole page,
  // stays hidden while any is. Changed only through `useCoveringLayer`.
  coveringLayers: number;

  navigate: (view: View) => void;
  openPanel: (tab: string) => void;
  togglePanel: () => void;
  openDock: (pane: DockPane) => void;
  toggleDock: (pane: DockPane) => void;
  setFilesSelected: (path: string | null) => void;
  openFile: (path: string) => void;
  openWebLink: (url: string) => Promise<void>;
  toggleSidebar: () => void;
}

export interface WorkspaceSlice {
  dockTerminals: TerminalInfo[];
  activeTerminal: number | null;
  browser: BrowserState;
  workspaceTools: boolean;
  workspaceApprovals: Approval[];

  setActiveTerminal: (id: number | null) => void;
}

export interface ChatSlice {
  threads: Record<string, ThreadRecord>;
  states: Record<string, ThreadState>;
  requests: ServerRequest[];
  terminals: Record<string, Obj[]>;
  starting: InputPart[] | null;
  automations: AutomationView[];
  models: ModelRecord[];
  model: string | null;
  effort: string | null;
  access: AccessMode;
  project: string | null;
  projects: string[];
  noProject: boolean;
  noProjectDir: string | null;

  setProject: (path: string | null) => void;
  setModel: (model: string, effort?: string | null) => void;
  effortFor: (model: ModelRecord | null | undefined) => string | null;
  setEffort: (effort: string) => void;
  setAccess: (mode: AccessMode) => void;
}

export interface PluginSlice {
  catalog: Obj | null;
  pluginsBusy: string[];
  pluginProblem: PluginProblem | null;
  installedNotice: Obj | null;
  pluginDraft: PluginDraft | null;

  setInstalledNotice: (plugin: Obj | null) => void;
  setPluginDraft: (draft: PluginDraft | null) => void;
}

// Actions that talk to the harness or to native commands.
export interface HarnessSlice {
  syncOnReady: () => Promise<void>;
  refreshThreads: () => Promise<void>;
  refreshAutomations: () => Promise<void>;
  refreshTerminals: () => Promise<void>;
  refreshAccount: () => Promise<void>;
  refreshCatalog: () => Promise<void>;
  refreshComputerUse: () => Promise<void>;
  refreshWorkspaceTools: () => Promise<void>;
  setWorkspaceTools: (on: boolean) => Promise<void>;
  startLogin: () => Promise<void>;
  logout: () => Promise<void>;
  openThread: (id: string) => Promise<void>;
  send: (content: InputPart[], threadId?: string) => Promise<void>;
  sendQueuedNow: (threadId: string) => Promise<void>;
  interrupt: (threadId: string) => Promise<void>;
  handOffComputer: (threadId: string, turnId: string) => Promise<void>;
  archive: (threadId: string) => Promise<void>;
  answer: (request: ServerRequest, result: unknown) => Promise<void>;
  // Plugin installation, each followed by a fresh catalogue.
  installPlugin: (marketplace: Obj, plugin: Obj) => Promise<void>;
  uninstallPlugin: (plugin: Obj) => Promise<void>;
  setPluginEnabled: (plugin: Obj, enabled: boolean) => Promise<void>;
}

export type AppState = SessionSlice & UiSlice & WorkspaceSlice & ChatSlice & PluginSlice & HarnessSlice;

export type { CustomizePage };

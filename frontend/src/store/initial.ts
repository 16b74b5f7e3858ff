// The store's starting values. Only the preferences in local storage
// survive a reload; everything else starts empty and is filled by the
// start-up sync.

import { prefs } from '../bridge/commands';
import { isAccessMode } from '../lib/policy';
import type { AppState } from './state';
import type { PetPrefs } from './types';

export const petDefaults: PetPrefs = { visible: true, card: true, name: 'Brivane', size: 'medium' };

export const recentProjectLimit = 12;

function readJson(key: string): unknown {
  const text = prefs.get(key);
  if (text === null) return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function readPet(): PetPrefs {
  const stored = readJson('pet');
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return { ...petDefaults };
  return { ...petDefaults, ...(stored as Partial<PetPrefs>) };
}

// An unreadable list starts empty, as an unreadable pet starts with its
// defaults.
export function readProjects(): string[] {
  const stored = readJson('projects');
  if (!Array.isArray(stored)) return [];
  return stored.filter((p): p is string => typeof p === 'string' && p !== '');
}

export type DataFields = {
  [K in keyof AppState as AppState[K] extends (...args: never[]) => unknown ? never : K]: AppState[K];
};

export function initialState(): DataFields {
  const project = prefs.get('project');
  const access = prefs.get('access');
  return {
    server: { state: 'starting' },
    authenticated: null,
    account: null,
    login: { active: false, url: null, error: null },
    confirmingLogout: false,
    pet: readPet(),
    lastOutcome: null,
    typingAtX: null,
    computerSkill: null,
    mcpLoginAt: 0,
    view: { kind: 'home' },
    panelOpen: false,
    panelTab: 'activity',
    sidebarOpen: true,
    dock: null,
    dockTerminals: [],
    activeTerminal: null,
    browser: { tabs: [], active: null },
    filesSelected: null,
    coveringLayers: 0,
    workspaceTools: prefs.get('workspaceTools') !== 'off',
    workspaceApprovals: [],
    threads: {},
    states: {},
    requests: [],
    terminals: {},
    starting: null,
    automations: [],
    error: null,
    models: [],
    model: prefs.get('model'),
    effort: prefs.get('effort'),
    access: isAccessMode(access) ? access : 'workspace-write',
    project: project === '' ? null : project,
    projects: readProjects(),
    noProject: project === '',
    noProjectDir: null,
    catalog: null,
    pluginsBusy: [],
    pluginProblem: null,
    installedNotice: null,
    pluginDraft: null,
  };
}

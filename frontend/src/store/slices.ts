// The plain actions of `appStore`: they only change fields and local-storage
// preferences. Actions that call the harness live in `harness/`.

import type { StateCreator } from 'zustand';
import { browserOpenLink, prefs, reportError } from '../bridge/commands';
import { chooseEffort } from '../lib/effort';
import { petDefaults, recentProjectLimit } from './initial';
import type { AppState, ChatSlice, PluginSlice, SessionSlice, UiSlice, WorkspaceSlice } from './state';

type Actions<T> = { [K in keyof T as T[K] extends (...args: never[]) => unknown ? K : never]: T[K] };

export const createSessionSlice: StateCreator<AppState, [], [], Actions<SessionSlice>> = (set, get) => ({
  setError: (text) => set({ error: text }),
  setConfirmingLogout: (flag) => set({ confirmingLogout: flag }),
  setTypingAtX: (x) => set({ typingAtX: x }),
  setPet: (partial) => {
    const pet = { ...petDefaults, ...get().pet, ...partial };
    prefs.set('pet', JSON.stringify(pet));
    set({ pet });
  },
});

export const createUiSlice: StateCreator<AppState, [], [], Actions<UiSlice>> = (set, get) => ({
  navigate: (view) => {
    set({ view });
    if (view.kind === 'thread') get().openThread(view.id).catch(reportError);
  },
  openPanel: (tab) => set({ panelOpen: true, panelTab: tab, dock: null }),
  togglePanel: () => set((s) => ({ panelOpen: !s.panelOpen, dock: null })),
  openDock: (pane) => set({ dock: pane, panelOpen: false }),
  toggleDock: (pane) => set((s) => ({ dock: s.dock === pane ? null : pane, panelOpen: false })),
  setFilesSelected: (path) => set({ filesSelected: path }),
  openFile: (path) => {
    get().openDock('files');
    set({ filesSelected: path });
  },
  openWebLink: async (url) => {
    get().openDock('browser');
    await browserOpenLink(url);
  },
  toggleSidebar: () => set((s) => ({ sidebarOpen: !s.sidebarOpen })),
});

export const createWorkspaceSlice: StateCreator<AppState, [], [], Actions<WorkspaceSlice>> = (set) => ({
  setActiveTerminal: (id) => set({ activeTerminal: id }),
});

// The recent list with `path` first, without duplicates, cut to its limit.
export function withRecentProject(projects: string[], path: string): string[] {
  return [path, ...projects.filter((p) => p !== path)].slice(0, recentProjectLimit);
}

export const createChatSlice: StateCreator<AppState, [], [], Actions<ChatSlice>> = (set, get) => ({
  setProject: (path) => {
    prefs.set('project', path ?? '');
    if (path) {
      const projects = withRecentProject(get().projects, path);
      prefs.set('projects', JSON.stringify(projects));
      set({ projects, project: path, noProject: false });
    } else {
      set({ project: null, noProject: true });
    }
  },
  setModel: (model, effort) => {
    prefs.set('model', model);
    if (effort !== undefined && effort !== null) prefs.set('effort', effort);
    set(effort === undefined ? { model } : { model, effort });
  },
  effortFor: (model) => chooseEffort(model, prefs.get('effortPicked'), get().effort),
  setEffort: (effort) => {
    prefs.set('effort', effort);
    prefs.set('effortPicked', effort);
    set({ effort });
  },
  setAccess: (mode) => {
    prefs.set('access', mode);
    set({ access: mode });
  },
});

export const createPluginSlice: StateCreator<AppState, [], [], Actions<PluginSlice>> = (set) => ({
  setInstalledNotice: (plugin) => set({ installedNotice: plugin }),
  setPluginDraft: (draft) => set({ pluginDraft: draft }),
});

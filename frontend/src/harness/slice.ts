// The store's actions that read from and write to the harness: the sync
// that runs each time the harness reports "ready", the thread list and
// history, the account, the tool-server entries and the plugin catalogue.

import type { StateCreator } from 'zustand';
import {
  accountInfo,
  accountLogin,
  accountLogout,
  automationList,
  computerUseInfo,
  computerUseSkill,
  harnessCall,
  noProjectDir,
  prefs,
  reportError,
  respondToRequest,
  threadTrace,
  workspaceInfo,
  workspaceSetEnabled,
} from '../bridge/commands';
import { findModel } from '../lib/effort';
import { samePath } from '../lib/paths';
import { workspaceServerEntry } from '../lib/computer';
import { recentProjectLimit } from '../store/initial';
import { emptyThreadState } from '../store/reduce_thread';
import type { AppState, HarnessSlice } from '../store/state';
import { tables } from '../store/tables';
import type { ModelRecord, Obj, ThreadRecord, TurnTrace } from '../store/types';
import { hydrateTurns, mergeTrace, readTurn } from './history';
import { createPluginActions } from './plugins';
import { createSendActions } from './send';
import { batchWrite, computerEntryEdits, reloadToolServers } from './tool_servers';

// The text of a rejection, for places that show it in place.
export function messageOf(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return String(e);
}

function withoutTurns(thread: Obj): ThreadRecord {
  const { turns: _turns, ...record } = thread;
  return record as ThreadRecord;
}

function sameList(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

// The model the sync settles on: the user's choice, the harness's
// configured model, the harness's default, the first listed.
export function chooseModel(models: ModelRecord[], current: string | null, configured: unknown): ModelRecord | undefined {
  return (
    findModel(models, current) ??
    (typeof configured === 'string' ? findModel(models, configured) : undefined) ??
    models.find((m) => m.isDefault) ??
    models[0]
  );
}

export const createHarnessSlice: StateCreator<AppState, [], [], HarnessSlice> = (set, get) => ({
  syncOnReady: async () => {
    const { model: currentModel, effort: currentEffort } = get();

    // Whatever the old harness held is gone: its requests cannot be
    // answered, its terminals ended and no thread is loaded any more.
    set((s) => {
      const threads: Record<string, ThreadRecord> = {};
      for (const [id, t] of Object.entries(s.threads)) threads[id] = { ...t, status: { type: 'notLoaded' } };
      return { requests: [], terminals: {}, threads };
    });

    try {
      set({ noProjectDir: await noProjectDir() });
    } catch (e) {
      reportError(e);
    }

    const [list, account, config] = await Promise.all([
      harnessCall('model/list', {}),
      harnessCall('account/read', {}),
      harnessCall('config/read', {}),
    ]);
    const models: ModelRecord[] = (Array.isArray(list?.data) ? list.data : []).filter((m: ModelRecord) => !m?.hidden);
    const settings: Obj = config?.config ?? {};
    const chosen = chooseModel(models, currentModel, settings.model);
    set({
      models,
      authenticated: Boolean(account?.account),
      model: chosen?.id ?? null,
      effort: currentEffort ?? settings.model_reasoning_effort ?? chosen?.defaultReasoningEffort ?? null,
    });

    await Promise.all([get().refreshThreads(), get().refreshAutomations()]);

    tables.lastAccountRefresh = Date.now();
    // Neither the account service nor computer use may hold up the page.
    await get().refreshAccount().catch(() => undefined);
    await get().refreshComputerUse().catch(() => undefined);
    await get().refreshWorkspaceTools().catch(reportError);
    await get().refreshCatalog().catch(reportError);
  },

  refreshThreads: async () => {
    const result = await harnessCall('thread/list', { limit: 60, sortKey: 'updated_at' });
    const listed: Obj[] = Array.isArray(result?.data) ? result.data : [];
    set((s) => {
      const threads = { ...s.threads };
      for (const raw of listed) {
        if (typeof raw?.id !== 'string') continue;
        const record = withoutTurns(raw);
        const old = threads[raw.id];
        // A notification may already have told us more than the list knows.
        threads[raw.id] = old ? { ...record, status: old.status ?? record.status } : record;
      }
      // The folders of listed chats join the recents after the user's own,
      // except the folder that holds chats outside any project.
      const merged = [...s.projects];
      for (const p of listed.map((t) => t?.cwd)) {
        if (typeof p !== 'string' || p === '' || merged.includes(p)) continue;
        if (samePath(p, s.noProjectDir)) continue;
        merged.push(p);
      }
      const projects = merged.slice(0, recentProjectLimit);
      const project = !s.project && !s.noProject ? (projects[0] ?? null) : s.project;
      return { threads, projects: sameList(projects, s.projects) ? s.projects : projects, project };
    });
  },

  refreshAutomations: async () => {
    set({ automations: await automationList() });
  },

  refreshTerminals: async () => {
    const loaded = await harnessCall('thread/loaded/list', {});
    const ids: string[] = (Array.isArray(loaded?.data) ? loaded.data : []).filter((id: unknown) => typeof id === 'string');
    const lists = await Promise.all(
      ids.map((threadId) =>
        harnessCall('thread/backgroundTerminals/list', { threadId }).then(
          (r) => (Array.isArray(r?.data) ? (r.data as Obj[]) : []),
          () => [] as Obj[],
        ),
      ),
    );
    const terminals: Record<string, Obj[]> = {};
    ids.forEach((id, i) => {
      if (lists[i].length > 0) terminals[id] = lists[i];
    });
    set({ terminals });
  },

  refreshAccount: async () => {
    const account = await accountInfo();
    set(account?.token === 'rejected' ? { account, authenticated: false } : { account });
  },

  refreshCatalog: async () => {
    const project = get().project;
    set({ catalog: await harnessCall('plugin/list', project ? { cwds: [project] } : {}) });
  },

  refreshComputerUse: async () => {
    const config = await harnessCall('config/read', {});
    const entry = config?.config?.mcp_servers?.computer;
    if (!entry || typeof entry !== 'object') {
      set({ computerSkill: null });
      return;
    }
    const info = await computerUseInfo();
    const edits = computerEntryEdits(entry, info);
    if (edits.length > 0) {
      await batchWrite(edits);
      await reloadToolServers();
    }
    set({ computerSkill: await computerUseSkill(true) });
  },

  refreshWorkspaceTools: async () => {
    const on = get().workspaceTools;
    await workspaceSetEnabled(on);
    const config = await harnessCall('config/read', {});
    const entry = config?.config?.mcp_servers?.workspace;
    const info = await workspaceInfo();
    const present = entry !== undefined && entry !== null;
    if (on ? present && entry.command === info.exe : !present) return;
    await batchWrite([
      { keyPath: 'mcp_servers.workspace', value: on ? workspaceServerEntry(info) : null, mergeStrategy: 'replace' },
    ]);
    await reloadToolServers();
  },

  setWorkspaceTools: async (on) => {
    prefs.set('workspaceTools', on ? 'on' : 'off');
    set({ workspaceTools: on });
    await get().refreshWorkspaceTools();
  },

  startLogin: async () => {
    set({ login: { active: true, url: null, error: null } });
    try {
      await accountLogin();
      set({ login: { active: false, url: null, error: null } });
    } catch (e) {
      set({ login: { active: false, url: null, error: messageOf(e) } });
    }
  },

  logout: async () => {
    set({ confirmingLogout: false });
    await accountLogout();
    set({ account: null, authenticated: false, view: { kind: 'home' } });
  },

  openThread: async (id) => {
    if (get().states[id]?.hydrated) return;
    try {
      const result = await harnessCall('thread/read', { threadId: id, includeTurns: true });
      const thread: Obj = result?.thread ?? {};
      const record = withoutTurns(thread);
      set((s) => ({
        threads: { ...s.threads, [id]: { ...record, id, status: s.threads[id]?.status ?? record.status } },
      }));
      let traces: TurnTrace[] = [];
      if (typeof record.path === 'string' && record.path !== '') {
        traces = await threadTrace(record.path).catch(() => []);
      }
      const read = mergeTrace((Array.isArray(thread.turns) ? thread.turns : []).map(readTurn), traces);
      set((s) => ({ states: { ...s.states, [id]: hydrateTurns(s.states[id] ?? emptyThreadState(), read) } }));
    } catch (e) {
      set((s) => ({ states: { ...s.states, [id]: { ...(s.states[id] ?? emptyThreadState()), hydrated: true } } }));
      // A thread that never ran a turn has nothing stored yet; that is normal.
      const text = messageOf(e);
      if (!text.includes('not materialized')) console.error(`reading thread ${id}:`, text);
    }
  },

  archive: async (threadId) => {
    await harnessCall('thread/archive', { threadId });
    set((s) => {
      const { [threadId]: _gone, ...threads } = s.threads;
      const showing = s.view.kind === 'thread' && s.view.id === threadId;
      return showing ? { threads, view: { kind: 'home' } } : { threads };
    });
  },

  // The card goes at once; a failed answer is not retried.
  answer: async (request, result) => {
    set((s) => ({ requests: s.requests.filter((r) => r !== request && r.id !== request.id) }));
    await respondToRequest(request.id, result);
  },

  ...createSendActions(set, get),
  ...createPluginActions(set, get),
});

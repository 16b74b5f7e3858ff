// Running slash commands, and the context they are judged in, both read
// from the store. Failures are thrown for the composer to report; the texts
// are written for the user.

import { harnessCall } from '../bridge/commands';
import { effortForSwitch, findModel, supportedEfforts } from '../lib/effort';
import { approvalPolicyFor, isAccessMode, sandboxFor } from '../lib/policy';
import { appStore } from '../store/app_store';
import type { AppState } from '../store/state';
import { tables } from '../store/tables';
import type { Obj } from '../store/types';
import { accessModes } from './access_modes';
import type { SlashContext } from './slash_commands';

export function modelId(m: Obj): string {
  return String(m.model ?? m.id);
}

export function effortLabel(effort: string): string {
  return effort.charAt(0).toUpperCase() + effort.slice(1);
}

type ContextFields = Pick<AppState, 'models' | 'model' | 'effort' | 'access' | 'computerSkill'>;

// `running`: the composer's thread has a turn in progress.
export function slashContext(s: ContextFields, inThread: boolean, running: boolean): SlashContext {
  const chosen = findModel(s.models, s.model);
  return {
    inThread,
    running,
    computerOn: s.computerSkill !== null,
    options: {
      model: s.models.map((m) => ({ value: modelId(m), label: String(m.displayName ?? modelId(m)), selected: m === chosen })),
      effort: supportedEfforts(chosen).map((e) => ({ value: e, label: effortLabel(e), selected: e === s.effort })),
      permissions: accessModes.map((m) => ({ value: m.id, label: m.label, hint: m.hint, selected: m.id === s.access })),
    },
  };
}

// Compacts a chat's history in the harness. A chat the harness has not
// loaded is resumed first, with the same model and policies a message would
// resume it with, so the compaction turn cannot run with wider access than
// the user chose.
export async function compactThread(threadId: string): Promise<void> {
  const s = appStore.getState();
  if (s.threads[threadId]?.status?.type === 'notLoaded') {
    const access = s.access;
    const params: Obj = { threadId };
    if (s.model) params.model = s.model;
    params.approvalPolicy = approvalPolicyFor(access, s.computerSkill);
    params.sandbox = sandboxFor(access);
    const resumed = await harnessCall('thread/resume', params);
    const status = resumed?.thread?.status;
    if (status) {
      appStore.setState((st) =>
        st.threads[threadId] ? { threads: { ...st.threads, [threadId]: { ...st.threads[threadId], status } } } : st,
      );
    }
    tables.lastAccess.set(threadId, access);
  }
  await harnessCall('thread/compact/start', { threadId });
}

const chooseFirst = (name: string) => new Error(`Choose one from the list after /${name}.`);

export async function runSlashCommand(name: string, arg: string, threadId: string | undefined): Promise<void> {
  const s = appStore.getState();
  switch (name) {
    case 'new':
      return s.navigate({ kind: 'home' });
    case 'compact':
      if (threadId !== undefined) await compactThread(threadId);
      return;
    case 'rename':
      if (threadId === undefined) return;
      if (arg === '') throw new Error('Say what to call it, like /rename Trip plan.');
      await harnessCall('thread/name/set', { threadId, name: arg });
      return;
    case 'model': {
      if (arg === '') throw chooseFirst(name);
      const model = s.models.find((m) => modelId(m) === arg);
      if (!model) throw new Error(`There's no model called ${arg}.`);
      return s.setModel(model.id, effortForSwitch(model, s.effort));
    }
    case 'effort':
      if (arg === '') throw chooseFirst(name);
      if (!supportedEfforts(findModel(s.models, s.model)).includes(arg)) throw new Error(`There's no effort called ${arg}.`);
      return s.setEffort(arg);
    case 'permissions':
      if (arg === '') throw chooseFirst(name);
      if (!isAccessMode(arg)) throw new Error(`There's no access mode called ${arg}.`);
      return s.setAccess(arg);
    case 'diff':
      return s.openPanel('changes');
    case 'terminal':
    case 'browser':
    case 'files':
      return s.openDock(name);
    case 'stop':
      if (threadId !== undefined) await s.interrupt(threadId);
      return;
    case 'archive':
      if (threadId !== undefined) await s.archive(threadId);
      return;
    case 'scheduled':
    case 'settings':
      return s.navigate({ kind: name });
  }
}

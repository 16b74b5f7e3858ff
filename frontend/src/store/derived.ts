// Values several screens derive from the store.

import { stripCommandWords } from '../lib/computer';
import type { AppState } from './state';
import type { ThreadRecord, ThreadState, Turn } from './types';

// The last turn still in progress.
export function runningTurn(state: ThreadState | null | undefined): Turn | undefined {
  if (!state) return undefined;
  for (let i = state.turns.length - 1; i >= 0; i--) {
    if (state.turns[i].status === 'inProgress') return state.turns[i];
  }
  return undefined;
}

// A chat's name: the one it was given, else its first message without the
// command and skill words in front.
export function chatName(thread: ThreadRecord | null | undefined): string {
  if (!thread) return '';
  if (typeof thread.name === 'string' && thread.name !== '') return thread.name;
  return stripCommandWords(typeof thread.preview === 'string' ? thread.preview : '');
}

export function chatTitle(thread: ThreadRecord | null | undefined): string {
  return chatName(thread) || 'New chat';
}

// The folder the open chat works in, else the current project.
export function workspaceFolder(s: Pick<AppState, 'view' | 'threads' | 'project'>): string | null {
  if (s.view.kind === 'thread') {
    const cwd = s.threads[s.view.id]?.cwd;
    if (cwd) return cwd;
  }
  return s.project;
}

// Running chats plus background terminals, for the activity badge.
export function runningJobCount(s: Pick<AppState, 'threads' | 'terminals'>): number {
  let count = 0;
  for (const t of Object.values(s.threads)) if (t.status?.type === 'active') count++;
  for (const list of Object.values(s.terminals)) count += list.length;
  return count;
}

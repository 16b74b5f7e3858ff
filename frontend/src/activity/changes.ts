// What a chat has edited, merged per path, and paths shown relative to the
// folder the changes are read in.

import type { Item, Turn } from '../store/types';

export interface SessionChange {
  path: string;
  kind: string;
  diff: string;
  status: string;
}

// Every file change of the chat's turns that was not declined, one entry
// per path in the order paths first appear. A path first added keeps the
// tag "add" through later edits; its diffs are joined by a line feed.
export function sessionChanges(turns: Turn[]): SessionChange[] {
  const byPath = new Map<string, SessionChange>();
  for (const turn of turns) {
    for (const item of turn.items) {
      if (item.type !== 'fileChange' || item.status === 'declined') continue;
      const status = itemStatus(item);
      for (const change of Array.isArray(item.changes) ? item.changes : []) {
        const path = typeof change?.path === 'string' ? change.path : '';
        const diff = typeof change?.diff === 'string' ? change.diff : '';
        const type = typeof change?.kind?.type === 'string' ? change.kind.type : String(change?.kind ?? '');
        const before = byPath.get(path);
        byPath.set(path, {
          path,
          kind: before?.kind === 'add' ? 'add' : type,
          diff: before ? `${before.diff}\n${diff}` : diff,
          status,
        });
      }
    }
  }
  return [...byPath.values()];
}

// The path below the folder when it lies there (letter case aside), else the
// path as it is. The prefix must be followed by a separator, so a sibling
// folder whose name merely begins with the folder's name is not cut.
export function relativeToFolder(folder: string | null | undefined, path: string): string {
  if (!folder) return path;
  const base = folder.replace(/[/\\]+$/, '');
  if (path.length <= base.length || path.slice(0, base.length).toLowerCase() !== base.toLowerCase()) return path;
  const rest = path.slice(base.length);
  if (rest[0] !== '/' && rest[0] !== '\\') return path;
  return rest.replace(/^[/\\]+/, '');
}

const nonToolTypes = new Set(['userMessage', 'agentMessage', 'reasoning', 'other']);

export function isToolItem(item: Item): boolean {
  return !nonToolTypes.has(item.type);
}

export function itemStatus(item: Item): string {
  return typeof item.status === 'string' && item.status !== '' ? item.status : 'completed';
}

export const toolListLimit = 200;

// The chat's tool calls, the newest first, at most the limit.
export function recentToolItems(turns: Turn[]): Item[] {
  const items: Item[] = [];
  for (const turn of turns) for (const item of turn.items) if (isToolItem(item)) items.push(item);
  return items.slice(-toolListLimit).reverse();
}

// Short labels for timeline items, used wherever an item is listed in one
// line: the activity panel, the jobs list, the pet's card.

import { baseName } from '../lib/paths';
import type { Item, Obj } from '../store/types';
import { computerActionLabel } from './computer_action_label';
import { formatDuration } from './formats';

// What a command did, from the harness's parsed actions when they say more
// than the raw command line.
export function commandLabel(actions: unknown, command: unknown): string {
  const list: Obj[] = Array.isArray(actions) ? actions : [];
  const raw = typeof command === 'string' ? command : '';
  if (list.length === 1) {
    const a = list[0] ?? {};
    if (a.type === 'read' && a.name) return `Read ${a.name}`;
    if (a.type === 'listFiles') return `Listed ${a.path || 'files'}`;
    if (a.type === 'search') return a.query ? `Searched for ${a.query}` : 'Searched files';
    if (typeof a.command === 'string' && a.command !== '') return a.command;
  } else if (list.length > 1 && list.every((a) => a?.type === 'read')) {
    return `Read ${list.length} files`;
  }
  return raw;
}

function changedPaths(item: Item): string[] {
  const changes: Obj[] = Array.isArray(item.changes) ? item.changes : [];
  return changes.map((c) => baseName(String(c?.path ?? '')));
}

export function itemLabel(item: Item): string {
  switch (item.type) {
    case 'commandExecution':
      return commandLabel(item.commandActions, item.command);
    case 'fileChange':
      return `${item.status === 'inProgress' ? 'Editing' : 'Edited'} ${changedPaths(item).join(', ')}`;
    case 'mcpToolCall':
      return item.server === 'computer'
        ? computerActionLabel(String(item.tool ?? ''), item.arguments)
        : `${item.server} · ${item.tool}`;
    case 'dynamicToolCall':
      return String(item.tool ?? '');
    case 'webSearch':
      return `Searching the web for ${item.query ?? ''}`;
    case 'collabAgentToolCall':
      return `Agents: ${item.tool}`;
    case 'reasoning':
      return 'Thinking';
    case 'agentMessage':
      return 'Writing a reply';
    case 'sleep':
      return `Waiting ${formatDuration(Number(item.durationMs ?? 0))}`;
    default:
      return 'Working';
  }
}

// What the approval cards (chat and pet) need to know about the tool calls
// of a chat: the call a server is waiting on, and the screen the agent last
// saw, with the spots an action would touch marked on it.

import type { Item, Obj, ThreadState } from '../store/types';
import { isComputerCall } from './computer_action_label';

// Every item of every turn, oldest first.
export function threadItems(state: ThreadState | null | undefined): Item[] {
  return state ? state.turns.flatMap((t) => t.items) : [];
}

// The newest running call of `serverName`. Only that server's calls count:
// an approval must never show, or answer for, another server's call.
export function runningToolCall(items: readonly Item[], serverName: unknown): Item | undefined {
  if (typeof serverName !== 'string') return undefined;
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (item.type === 'mcpToolCall' && item.status === 'inProgress' && item.server === serverName) return item;
  }
  return undefined;
}

export interface Screenshot {
  src: string;
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface ScreenPreviewData {
  src: string;
  points: Point[];
}

const sizeText = /Screenshot is (\d+)x(\d+)/;

export function lastScreenshot(items: readonly Item[]): Screenshot | undefined {
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (!isComputerCall(item)) continue;
    const content: Obj[] = Array.isArray(item.result?.content) ? item.result.content : [];
    const image = content.find((p) => p?.type === 'image');
    const text = content.find((p) => p?.type === 'text' && typeof p.text === 'string');
    const size = text ? sizeText.exec(text.text) : null;
    if (!image || !size) continue;
    return { src: `data:${image.mimeType};base64,${image.data}`, width: Number(size[1]), height: Number(size[2]) };
  }
  return undefined;
}

// The last screenshot with the action's points in percent of its size.
export function screenPreviewFor(items: readonly Item[], args: unknown): ScreenPreviewData | undefined {
  const shot = lastScreenshot(items);
  if (!shot) return undefined;
  const a: Obj = args && typeof args === 'object' ? (args as Obj) : {};
  const points: Point[] = [];
  const add = (x: unknown, y: unknown) => {
    if (typeof x === 'number' && typeof y === 'number') {
      points.push({ x: (x / shot.width) * 100, y: (y / shot.height) * 100 });
    }
  };
  add(a.x, a.y);
  add(a.to_x, a.to_y);
  return { src: shot.src, points };
}

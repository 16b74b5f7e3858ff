// The dock's width in CSS pixels, kept in local storage as decimal text.

import { prefs } from '../bridge/commands';

export const defaultDockWidth = 560;
export const minDragWidth = 340;
// What the layout leaves beside the dock on a narrow window.
export const dockRoomBeside = 420;

export function readDockWidth(): number {
  const text = prefs.get('dockWidth');
  const width = text === null || text.trim() === '' ? NaN : Number(text);
  return Number.isFinite(width) && width > 0 ? width : defaultDockWidth;
}

export function writeDockWidth(width: number): void {
  prefs.set('dockWidth', String(width));
}

// The width a drag to `pointerX` gives in a viewport `viewportWidth` wide.
export function dragWidth(viewportWidth: number, pointerX: number): number {
  return Math.max(minDragWidth, viewportWidth - pointerX);
}

// The pet window's native commands and the framework's window facilities the
// pet page uses for its own window. Positions and sizes are physical pixels.

import { invoke, listen } from './native';

export interface PetRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Position {
  x: number;
  y: number;
}

export interface Monitor {
  name?: string | null;
  position: Position;
  size: { width: number; height: number };
  scaleFactor: number;
}

// The pet page's clickable areas; everywhere else clicks pass through.
export const petSetHitRects = (rects: PetRect[]) => invoke<void>('pet_set_hit_rects', { rects });
// Shows or hides the pet window (the main page).
export const petSetVisible = (visible: boolean) => invoke<void>('pet_set_visible', { visible });
// Brings the main window forward (the main page, after navigating).
export const petFocusMain = () => invoke<void>('pet_focus_main');

export const ownWindow = {
  scaleFactor: () => invoke<number>('plugin:window|scale_factor'),
  outerPosition: () => invoke<Position>('plugin:window|outer_position'),
  outerSize: () => invoke<{ width: number; height: number }>('plugin:window|outer_size'),
  setPosition: (position: Position) => invoke<void>('plugin:window|set_position', position),
  availableMonitors: () => invoke<Monitor[]>('plugin:window|available_monitors'),
  primaryMonitor: () => invoke<Monitor | null>('plugin:window|primary_monitor'),
  // Calls `handler` with the new outer position whenever the window moves.
  onMoved: (handler: (position: Position) => void) => listen<Position>('window:moved', handler),
};

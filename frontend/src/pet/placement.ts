// Where the pet window goes: its default place in the corner of the primary
// monitor, the place it was last dragged to, and the stage that flips to open
// below the figure in the upper half of a monitor. Positions are the window's
// outer position in physical pixels.

import type { Monitor, Position } from '../bridge/pet_window';

export const defaultInset = { right: 24, bottom: 56 };
export const positionKey = 'petPosition';
export const opensBelowKey = 'petOpensBelow';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The window operations placement uses, so tests can stand in for them.
export interface PetWindow {
  scaleFactor(): Promise<number>;
  outerPosition(): Promise<Position>;
  outerSize(): Promise<{ width: number; height: number }>;
  setPosition(position: Position): Promise<void>;
  availableMonitors(): Promise<Monitor[]>;
  primaryMonitor(): Promise<Monitor | null>;
}

// Local storage that cannot be read or written is ignored.
export const petStorage = {
  read(key: string): string | null {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;
    }
  },
  write(key: string, value: string): void {
    try {
      window.localStorage.setItem(key, value);
    } catch {
      // ignored: the pet then starts at its default place
    }
  },
};

export function storedPosition(): Position | null {
  const text = petStorage.read(positionKey);
  if (text === null) return null;
  try {
    const value = JSON.parse(text);
    if (value && Number.isFinite(value.x) && Number.isFinite(value.y)) return { x: value.x, y: value.y };
  } catch {
    // unreadable: as if none
  }
  return null;
}

// The figure's centre on the screen, in physical pixels.
export function petCentre(position: Position, scale: number, figure: Box): Position {
  return {
    x: position.x + (figure.left + figure.width / 2) * scale,
    y: position.y + (figure.top + figure.height / 2) * scale,
  };
}

export function monitorAt(monitors: readonly Monitor[], px: number, py: number): Monitor | undefined {
  return monitors.find(
    (m) => m.position.x <= px && px < m.position.x + m.size.width && m.position.y <= py && py < m.position.y + m.size.height,
  );
}

export function opensBelow(py: number, monitor: Monitor): boolean {
  return py < monitor.position.y + monitor.size.height / 2;
}

export interface Stage {
  // The figure element's box in the page, as laid out now.
  figureBox(): Box | null;
  // Renders the stage opening below (or not) at once, before returning.
  renderOpensBelow(below: boolean): void;
  opensBelow(): boolean;
}

export async function placePet(win: PetWindow, stage: Stage): Promise<void> {
  const monitors = await win.availableMonitors();
  const stored = storedPosition();
  if (stored) {
    stage.renderOpensBelow(petStorage.read(opensBelowKey) === 'true');
    const box = stage.figureBox();
    const scale = await win.scaleFactor();
    const centre = box ? petCentre(stored, scale, box) : stored;
    if (monitorAt(monitors, centre.x, centre.y)) {
      await win.setPosition(stored);
      return;
    }
    // The monitor it was on is gone: the default place, opening upwards.
    stage.renderOpensBelow(false);
  }
  const monitor = (await win.primaryMonitor()) ?? monitors[0];
  if (!monitor) return;
  const size = await win.outerSize();
  await win.setPosition({
    x: monitor.position.x + monitor.size.width - size.width - defaultInset.right,
    y: monitor.position.y + monitor.size.height - size.height - defaultInset.bottom,
  });
}

// After a drag: flips the stage when the figure now sits in the other half
// of its monitor, moving the window so the figure stays where it was dropped.
export async function settleStage(win: PetWindow, stage: Stage): Promise<void> {
  const [position, scale, monitors] = await Promise.all([win.outerPosition(), win.scaleFactor(), win.availableMonitors()]);
  const before = stage.figureBox();
  if (!before) return;
  const centre = petCentre(position, scale, before);
  const monitor = monitorAt(monitors, centre.x, centre.y);
  if (!monitor) return;
  const below = opensBelow(centre.y, monitor);
  if (below === stage.opensBelow()) return;
  stage.renderOpensBelow(below);
  const after = stage.figureBox();
  if (after) {
    const shift = centre.y - petCentre(position, scale, after).y;
    await win.setPosition({ x: position.x, y: position.y + Math.round(shift) });
  }
  petStorage.write(opensBelowKey, below ? 'true' : 'false');
}

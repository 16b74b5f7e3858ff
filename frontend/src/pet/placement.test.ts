// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Monitor, Position } from '../bridge/pet_window';
import { monitorAt, opensBelow, petCentre, placePet, settleStage, type Box, type PetWindow, type Stage } from './placement';

const monitor = (x: number, y: number, width: number, height: number): Monitor => ({
  name: null,
  position: { x, y },
  size: { width, height },
  scaleFactor: 1,
});

function fakeWindow(monitors: Monitor[], position: Position = { x: 0, y: 0 }, primary: Monitor | null = monitors[0] ?? null) {
  const moves: Position[] = [];
  const win: PetWindow = {
    scaleFactor: async () => 1,
    outerPosition: async () => position,
    outerSize: async () => ({ width: 360, height: 560 }),
    setPosition: async (p) => void moves.push(p),
    availableMonitors: async () => monitors,
    primaryMonitor: async () => primary,
  };
  return { win, moves };
}

// The figure sits at the bottom of the stage, or at the top when it opens below.
function fakeStage(initiallyBelow = false) {
  let below = initiallyBelow;
  const renders: boolean[] = [];
  const stage: Stage = {
    figureBox: (): Box => (below ? { left: 116, top: 8, width: 128, height: 128 } : { left: 116, top: 380, width: 128, height: 128 }),
    renderOpensBelow: (value) => {
      below = value;
      renders.push(value);
    },
    opensBelow: () => below,
  };
  return { stage, renders };
}

beforeEach(() => localStorage.clear());

describe('geometry', () => {
  it('finds the centre, the monitor and the half', () => {
    expect(petCentre({ x: 100, y: 50 }, 2, { left: 10, top: 20, width: 40, height: 60 })).toEqual({ x: 160, y: 150 });
    const monitors = [monitor(0, 0, 1920, 1080), monitor(1920, 0, 1280, 1024)];
    expect(monitorAt(monitors, 1919, 1079)).toBe(monitors[0]);
    expect(monitorAt(monitors, 1920, 0)).toBe(monitors[1]);
    expect(monitorAt(monitors, 3200, 10)).toBeUndefined();
    expect(opensBelow(539, monitors[0])).toBe(true);
    expect(opensBelow(540, monitors[0])).toBe(false);
  });
});

describe('placePet', () => {
  it('puts the pet 24 and 56 pixels from the corner of the primary monitor', async () => {
    const { win, moves } = fakeWindow([monitor(0, 0, 800, 600), monitor(800, 0, 1920, 1080)], undefined, monitor(800, 0, 1920, 1080));
    await placePet(win, fakeStage().stage);
    expect(moves).toEqual([{ x: 800 + 1920 - 360 - 24, y: 1080 - 560 - 56 }]);
  });

  it('goes back to a stored position on a monitor, opening as stored', async () => {
    localStorage.setItem('petPosition', '{"x":100,"y":50}');
    localStorage.setItem('petOpensBelow', 'true');
    const { win, moves } = fakeWindow([monitor(0, 0, 1920, 1080)]);
    const { stage, renders } = fakeStage();
    await placePet(win, stage);
    expect(renders).toEqual([true]);
    expect(moves).toEqual([{ x: 100, y: 50 }]);
  });

  it('replaces a stored position on no monitor by the default place, opening upwards', async () => {
    localStorage.setItem('petPosition', '{"x":5000,"y":50}');
    localStorage.setItem('petOpensBelow', 'true');
    const { win, moves } = fakeWindow([monitor(0, 0, 1920, 1080)]);
    const { stage, renders } = fakeStage();
    await placePet(win, stage);
    expect(renders).toEqual([true, false]);
    expect(moves).toEqual([{ x: 1920 - 360 - 24, y: 1080 - 560 - 56 }]);
  });

  it('ignores an unreadable position and stays put without monitors', async () => {
    localStorage.setItem('petPosition', 'not json');
    const { win, moves } = fakeWindow([], undefined, null);
    await placePet(win, fakeStage().stage);
    expect(moves).toEqual([]);
  });

  it('ignores storage that cannot be read', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const { win, moves } = fakeWindow([monitor(0, 0, 1920, 1080)]);
    await placePet(win, fakeStage().stage);
    expect(moves).toHaveLength(1);
  });
});

describe('settleStage', () => {
  it('flips the stage in the upper half and keeps the figure where it was dropped', async () => {
    const { win, moves } = fakeWindow([monitor(0, 0, 1920, 1080)], { x: 300, y: -200 });
    const { stage, renders } = fakeStage(false);
    await settleStage(win, stage);
    expect(renders).toEqual([true]);
    // The figure moved up by 372 pixels inside the page; the window moves down as much.
    expect(moves).toEqual([{ x: 300, y: 172 }]);
    expect(localStorage.getItem('petOpensBelow')).toBe('true');
  });

  it('flips back in the lower half', async () => {
    const { win, moves } = fakeWindow([monitor(0, 0, 1920, 1080)], { x: 300, y: 700 });
    const { stage, renders } = fakeStage(true);
    await settleStage(win, stage);
    expect(renders).toEqual([false]);
    expect(moves).toEqual([{ x: 300, y: 328 }]);
    expect(localStorage.getItem('petOpensBelow')).toBe('false');
  });

  it('does nothing when the half matches or there is no monitor', async () => {
    const lower = fakeWindow([monitor(0, 0, 1920, 1080)], { x: 300, y: 500 });
    const kept = fakeStage(false);
    await settleStage(lower.win, kept.stage);
    const nowhere = fakeWindow([monitor(0, 0, 1920, 1080)], { x: 5000, y: 500 });
    const lost = fakeStage(false);
    await settleStage(nowhere.win, lost.stage);
    expect([...lower.moves, ...nowhere.moves, ...kept.renders, ...lost.renders]).toEqual([]);
    expect(localStorage.getItem('petOpensBelow')).toBeNull();
  });
});

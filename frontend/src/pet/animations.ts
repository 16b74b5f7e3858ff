// The pet's sprite sheet, its animations, and the choice of animation from
// what the agent is doing. No state and no calls out of the page: the pet
// page and the settings gallery feed these.

export type PetAnimationName =
  | 'idle'
  | 'walk-right'
  | 'walk-left'
  | 'wave'
  | 'jump'
  | 'working-enter'
  | 'working'
  | 'prompt-watch-left'
  | 'prompt-watch-right';

export interface PetAnimation {
  row: number;
  durations: number[];
  loop: boolean;
  next?: PetAnimationName;
}

export type PetMood = 'waiting' | 'working' | 'happy' | 'sad' | 'sleeping' | 'idle';
export type PetSide = 'left' | 'right' | null;

// The sheet: 6 columns by 9 rows of 128 × 128 cells, one animation a row.
export const petSheet = { cell: 128, columns: 6, rows: 9 } as const;

export const petAnimations: Record<PetAnimationName, PetAnimation> = {
  idle: { row: 0, durations: [230, 180, 120, 100, 180, 230], loop: true },
  'walk-right': { row: 1, durations: [100, 100, 100, 100, 100, 100], loop: true },
  'walk-left': { row: 2, durations: [100, 100, 100, 100, 100, 100], loop: true },
  wave: { row: 3, durations: [180, 120, 120, 120, 120, 200], loop: true },
  jump: { row: 4, durations: [140, 90, 90, 120, 90, 180], loop: false },
  'working-enter': { row: 5, durations: [250, 220, 250, 220, 220, 250], loop: false, next: 'working' },
  working: { row: 6, durations: [140, 120, 140, 100, 120, 140], loop: true },
  'prompt-watch-left': { row: 7, durations: [260, 180, 220, 100, 220, 260], loop: true },
  'prompt-watch-right': { row: 8, durations: [260, 180, 220, 100, 220, 260], loop: true },
};

export const petFrameCount = 6;
export const defaultFrameMs = 120;
// Frame 3 of "idle" has the eyes closed: the sleeping figure.
export const sleepingFrame = 3;
export const outcomeMs = 6000;
export const sleepAfterMs = 180000;

export function frameDuration(animation: PetAnimationName, frame: number): number {
  return petAnimations[animation].durations[frame] ?? defaultFrameMs;
}

export interface PetSignals {
  waitingRequests: number;
  runningJobs: number;
  outcome: { status: string; at: number; threadId?: string | null } | null;
  lastActiveAt: number;
}

export function petMood(signals: PetSignals, now: number): PetMood {
  if (signals.waitingRequests > 0) return 'waiting';
  if (signals.runningJobs > 0) return 'working';
  const outcome = signals.outcome;
  if (outcome && now - outcome.at < outcomeMs) {
    if (outcome.status === 'completed') return 'happy';
    if (outcome.status === 'failed') return 'sad';
  }
  if (now - signals.lastActiveAt > sleepAfterMs) return 'sleeping';
  return 'idle';
}

export function petAnimationFor(mood: PetMood, walking: PetSide, watching: PetSide): PetAnimationName {
  if (walking) return walking === 'left' ? 'walk-left' : 'walk-right';
  if (mood === 'waiting') return 'wave';
  if (mood === 'working') return 'working';
  if (mood === 'happy') return 'jump';
  if (watching) return watching === 'left' ? 'prompt-watch-left' : 'prompt-watch-right';
  return 'idle';
}

// The animation to show next: a run starts with "working-enter" once and then
// loops "working"; a one-shot animation that ended falls back to "idle" while
// it is still wanted, so "jump" plays once per outcome.
export function nextPetAnimation(
  current: PetAnimationName,
  finished: boolean,
  wanted: PetAnimationName,
): PetAnimationName {
  if (finished) {
    const next = petAnimations[current].next;
    if (next && next === wanted) return next;
    return wanted === current ? 'idle' : wanted;
  }
  if (wanted === current) return current;
  if (wanted === 'working') return current === 'working-enter' ? current : 'working-enter';
  return wanted;
}

import { describe, expect, it } from 'vitest';
import { nextPetAnimation, petAnimationFor, petMood, type PetAnimationName, type PetMood, type PetSide, type PetSignals } from './animations';

describe('petMood', () => {
  const now = 1_000_000_000;
  const quiet: PetSignals = { waitingRequests: 0, runningJobs: 0, outcome: null, lastActiveAt: now };
  const cases: [string, Partial<PetSignals>, number, PetMood][] = [
    ['a pending request', { waitingRequests: 1, runningJobs: 2 }, now, 'waiting'],
    ['a pending request wakes it', { waitingRequests: 1, lastActiveAt: now - 500_000 }, now, 'waiting'],
    ['a running chat', { runningJobs: 1 }, now, 'working'],
    ['5999 ms after a completed run', { outcome: { status: 'completed', at: now - 5999 } }, now, 'happy'],
    ['6000 ms after a completed run', { outcome: { status: 'completed', at: now - 6000 } }, now, 'idle'],
    ['a failed run', { outcome: { status: 'failed', at: now - 10 } }, now, 'sad'],
    ['an interrupted run', { outcome: { status: 'interrupted', at: now - 10 } }, now, 'idle'],
    ['an interrupted run while asleep', { outcome: { status: 'interrupted', at: now - 10 }, lastActiveAt: now - 180_001 }, now, 'sleeping'],
    ['180000 ms without activity', { lastActiveAt: now - 180_000 }, now, 'idle'],
    ['180001 ms without activity', { lastActiveAt: now - 180_001 }, now, 'sleeping'],
    ['6000 ms after the outcome, asleep', { outcome: { status: 'completed', at: now - 6000 }, lastActiveAt: now - 200_000 }, now, 'sleeping'],
  ];
  for (const [name, signals, at, mood] of cases) {
    it(name, () => expect(petMood({ ...quiet, ...signals }, at)).toBe(mood));
  }
});

describe('petAnimationFor', () => {
  const cases: [PetMood, PetSide, PetSide, PetAnimationName][] = [
    ['waiting', 'left', null, 'walk-left'],
    ['idle', 'right', 'left', 'walk-right'],
    ['waiting', null, 'left', 'wave'],
    ['working', null, 'right', 'working'],
    ['happy', null, 'left', 'jump'],
    ['idle', null, 'left', 'prompt-watch-left'],
    ['sad', null, 'right', 'prompt-watch-right'],
    ['sad', null, null, 'idle'],
    ['sleeping', null, null, 'idle'],
    ['idle', null, null, 'idle'],
  ];
  for (const [mood, walking, watching, animation] of cases) {
    it(`${mood}, walking ${walking}, watching ${watching}`, () =>
      expect(petAnimationFor(mood, walking, watching)).toBe(animation));
  }
});

describe('nextPetAnimation', () => {
  const cases: [PetAnimationName, boolean, PetAnimationName, PetAnimationName][] = [
    ['idle', false, 'working', 'working-enter'],
    ['working-enter', false, 'working', 'working-enter'],
    ['working-enter', true, 'working', 'working'],
    ['working-enter', false, 'wave', 'wave'],
    ['working', false, 'working', 'working'],
    ['wave', false, 'working', 'working-enter'],
    ['jump', true, 'jump', 'idle'],
    ['idle', false, 'jump', 'jump'],
    ['idle', false, 'idle', 'idle'],
    ['jump', true, 'wave', 'wave'],
    ['working-enter', true, 'idle', 'idle'],
    ['working-enter', true, 'working-enter', 'idle'],
  ];
  for (const [current, finished, wanted, next] of cases) {
    it(`${current}, ${finished ? 'finished' : 'unfinished'}, wants ${wanted}`, () =>
      expect(nextPetAnimation(current, finished, wanted)).toBe(next));
  }

  it('keeps "idle" after a jump while the jump is still wanted', () => {
    let current: PetAnimationName = nextPetAnimation('idle', false, 'jump');
    current = nextPetAnimation(current, true, 'jump');
    expect(current).toBe('idle');
    // The wanted animation has not changed, so nothing asks again.
    expect(nextPetAnimation(current, false, 'idle')).toBe('idle');
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { bridge } from '../store/test_bridge';
import { sleepAfterMs } from './animations';
import type { PetState } from './payload';
import { clockMs, PetPage } from './pet_page';
import { hitPollMs } from './use_hit_areas';

const base: PetState = {
  signals: { waitingRequests: 0, runningJobs: 0, outcome: null, lastActiveAt: Date.now() },
  card: null,
  approval: null,
  recents: [],
  typingAtX: null,
  showCard: true,
  name: 'Rex',
};

function commands() {
  return bridge.emitted.filter(([, event]) => event === 'pet-command').map(([, , payload]) => payload);
}

async function start() {
  render(<PetPage />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

function state(partial: Partial<PetState>) {
  act(() => bridge.fire('pet-state', { ...base, ...partial }, 'main'));
}

// jsdom has no pointer events; mouse events carry what the drag reads.
if (!('PointerEvent' in window)) {
  (window as unknown as { PointerEvent: unknown }).PointerEvent = class extends MouseEvent {
    pointerId = 1;
  };
}

beforeEach(() => {
  bridge.reset();
  localStorage.clear();
  window.ResizeObserver ??= class {
    observe() {}
    disconnect() {}
    unobserve() {}
  } as unknown as typeof ResizeObserver;
  bridge.onCommand('plugin:window|available_monitors', () => [{ position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 }]);
  bridge.onCommand('plugin:window|primary_monitor', () => null);
  bridge.onCommand('plugin:window|outer_size', () => ({ width: 360, height: 560 }));
  bridge.onCommand('plugin:window|outer_position', () => ({ x: 1000, y: 400 }));
  bridge.onCommand('plugin:window|scale_factor', () => 1);
  bridge.onCommand('plugin:window|set_position', () => null);
  bridge.onCommand('pet_set_hit_rects', () => null);
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('PetPage', () => {
  it('listens for the state before it says it is ready, and places itself', async () => {
    await start();
    expect(bridge.registered.slice(0, 1)).toEqual(['pet-state']);
    expect(bridge.emitted[0]).toEqual([null, 'pet-ready', null]);
    expect(bridge.commands().find((c) => c.cmd === 'plugin:window|set_position')?.args).toEqual({ x: 1920 - 384, y: 1080 - 616 });
    // The first areas show the window: they follow the placement.
    const order = bridge.commands().map((c) => c.cmd);
    expect(order.indexOf('pet_set_hit_rects')).toBeGreaterThan(order.indexOf('plugin:window|set_position'));
  });

  it('sends no hit areas while its window is being placed, and sends them once it is', async () => {
    let placed: (value: null) => void = () => undefined;
    bridge.onCommand('plugin:window|set_position', () => new Promise((done) => (placed = done)));
    await start();
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 2 * hitPollMs));
    });
    expect(bridge.commands().some((c) => c.cmd === 'pet_set_hit_rects')).toBe(false);
    await act(async () => {
      placed(null);
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(bridge.commands().some((c) => c.cmd === 'pet_set_hit_rects')).toBe(true);
  });

  it('shows a quick approval and answers it', async () => {
    await start();
    state({
      signals: { ...base.signals, waitingRequests: 1 },
      card: { threadId: 'a', title: 'Chat a', status: 'Needs your OK', state: 'waiting' },
      approval: { requestId: 9, title: 'Run this command?', detail: 'npm test', quick: true },
    });
    expect(screen.getByTitle('Review in Brivane').textContent).toContain('Run this command?');
    expect(screen.getByText('npm test')).toBeTruthy();
    fireEvent.click(screen.getByText('Allow'));
    fireEvent.click(screen.getByText('Decline'));
    fireEvent.click(screen.getByTitle('Review in Brivane'));
    expect(commands()).toEqual([
      { type: 'answer', requestId: 9, decision: 'accept' },
      { type: 'answer', requestId: 9, decision: 'decline' },
      { type: 'open', threadId: 'a' },
    ]);
    expect(document.querySelector('.pet-stage')?.getAttribute('data-animation')).toBe('wave');
  });

  it('keeps a dismissed card away until its state changes', async () => {
    await start();
    state({ card: { threadId: 'a', title: 'Chat a', status: 'Thinking', state: 'running' } });
    fireEvent.pointerOver(document.querySelector('.pet-figure')!);
    fireEvent.click(screen.getByLabelText('Dismiss'));
    expect(screen.queryByText('Chat a')).toBeNull();
    state({ card: { threadId: 'a', title: 'Chat a', status: 'npm test', state: 'running' } });
    expect(screen.queryByText('Chat a')).toBeNull();
    state({ card: { threadId: 'a', title: 'Chat a', status: 'Done', state: 'done' } });
    expect(screen.getByText('Chat a')).toBeTruthy();
  });

  it('replies from the composer and stops a running chat', async () => {
    await start();
    state({ card: { threadId: 'a', title: 'Chat a', status: 'Thinking', state: 'running' } });
    fireEvent.pointerOver(document.querySelector('.pet-figure')!);
    fireEvent.click(screen.getByLabelText('Stop'));
    fireEvent.click(screen.getByLabelText('Reply'));
    const field = screen.getByLabelText('Message') as HTMLInputElement;
    expect(field.placeholder).toBe('Reply');
    expect((screen.getByLabelText('Send') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: '  go on  ' } });
    fireEvent.submit(field.form!);
    expect(commands()).toEqual([
      { type: 'stop', threadId: 'a' },
      { type: 'send', text: 'go on', threadId: 'a' },
    ]);
    expect(screen.queryByLabelText('Message')).toBeNull();
  });

  it('starts a new chat and closes the composer on Escape', async () => {
    await start();
    state({ card: { threadId: 'a', title: 'Chat a', status: 'Done', state: 'done' } });
    fireEvent.click(screen.getByText('New chat'));
    const field = screen.getByLabelText('Message') as HTMLInputElement;
    expect(field.placeholder).toBe('Start new chat');
    fireEvent.change(field, { target: { value: 'hello' } });
    fireEvent.submit(field.form!);
    expect(commands()).toEqual([{ type: 'send', text: 'hello', threadId: null }]);
    fireEvent.click(screen.getByText('New chat'));
    fireEvent.keyDown(screen.getByLabelText('Message'), { key: 'Escape' });
    expect(screen.queryByLabelText('Message')).toBeNull();
  });

  it('lists recent chats and hides the pet', async () => {
    await start();
    state({ recents: [{ id: 'r1', title: 'First', running: true }] });
    fireEvent.click(screen.getByText('Recent chats'));
    fireEvent.click(screen.getByText('First'));
    fireEvent.click(screen.getByText('Recent chats'));
    fireEvent.click(screen.getByText('Hide pet'));
    expect(commands()).toEqual([{ type: 'open', threadId: 'r1' }, { type: 'hide' }]);
  });

  it('opens on a click of the figure but not after a drag', async () => {
    await start();
    const figure = document.querySelector('.pet-figure')!;
    fireEvent.pointerDown(figure, { button: 0, buttons: 1, screenX: 10, screenY: 10 });
    fireEvent.pointerMove(figure, { buttons: 1, screenX: 12, screenY: 12 });
    fireEvent.pointerUp(figure, { button: 0, screenX: 12, screenY: 12 });
    expect(commands()).toEqual([{ type: 'open', threadId: null }]);
    fireEvent.pointerDown(figure, { button: 0, buttons: 1, screenX: 10, screenY: 10 });
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    fireEvent.pointerMove(figure, { buttons: 1, screenX: 13, screenY: 12 });
    fireEvent.pointerMove(figure, { buttons: 1, screenX: 110, screenY: 10 });
    fireEvent.pointerUp(figure, { button: 0, screenX: 110, screenY: 10 });
    expect(commands()).toHaveLength(1);
    const moves = bridge.commands().filter((c) => c.cmd === 'plugin:window|set_position').map((c) => c.args);
    expect(moves).toContainEqual({ x: 1100, y: 400 });
  });

  it('shows a 128 pixel figure without a size', async () => {
    await start();
    state({});
    expect((document.querySelector('.pet-sprite') as HTMLElement).style.width).toBe('128px');
    state({ size: 96 });
    expect((document.querySelector('.pet-sprite') as HTMLElement).style.width).toBe('96px');
  });

  // A running chat moves only the activity clock from one state to the next.
  it('sleeps by the newest activity clock, also from states that change nothing else', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
    await start();
    const mood = () => document.querySelector('.pet-stage')?.getAttribute('data-mood');
    const at = Date.now();
    const cases = [
      { lastActiveAt: at - sleepAfterMs + clockMs / 2, after: 0, mood: 'idle' },
      { lastActiveAt: at, after: clockMs, mood: 'idle' },
      { lastActiveAt: at - sleepAfterMs, after: 0, mood: 'sleeping' },
    ];
    for (const c of cases) {
      state({ signals: { ...base.signals, lastActiveAt: c.lastActiveAt } });
      act(() => vi.advanceTimersByTime(c.after));
      expect(mood(), JSON.stringify(c)).toBe(c.mood);
    }
  });
});

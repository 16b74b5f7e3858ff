// @vitest-environment jsdom
// Against the real widget: jsdom lays nothing out, but the widget still parses,
// scrolls its buffer and asks its viewport to follow.
import { Terminal } from '@xterm/xterm';
import { describe, expect, it, vi } from 'vitest';
import { syncViewportOncePerFrame } from './viewport_sync';
import { parse, useFakeWidgetTime } from './test_widget';

// jsdom draws nothing; the widget asks for a canvas when it loads and copes
// without one.
vi.hoisted(() => {
  HTMLCanvasElement.prototype.getContext = () => null;
});

type Sync = (ydisp?: number) => void;
interface Viewport {
  _sync: Sync;
}

const rows = 5;
const lines = (n: number) => 'line\r\n'.repeat(n);

function viewportOf(term: Terminal): Viewport {
  return (term as unknown as { _core: { _viewport: Viewport } })._core._viewport;
}

const frame = () => vi.advanceTimersToNextFrame();

// An open terminal whose viewport's real sync is watched: each run notes the
// buffer's position as the sync sees it.
function openTerminal() {
  const host = document.createElement('div');
  document.body.appendChild(host);
  const term = new Terminal({ rows, cols: 20, scrollback: 1000 });
  term.open(host);
  // Opening queues syncs of its own for the next frames.
  vi.advanceTimersByTime(1000);
  const viewport = viewportOf(term);
  const proto = Object.getPrototypeOf(viewport) as Viewport;
  const real = proto._sync;
  const seen: (number | string)[] = [];
  vi.spyOn(proto, '_sync').mockImplementation(function (this: Viewport, ydisp?: number) {
    seen.push(ydisp === undefined ? term.buffer.active.viewportY : `at ${ydisp}`);
    real.call(this, ydisp);
  });
  return { term, viewport, proto, seen };
}

useFakeWidgetTime();

describe('syncViewportOncePerFrame', () => {
  // Each step writes some lines (or calls the sync with a position) and then
  // runs a frame or not; `seen` is what the real sync saw, in order.
  const cases: { name: string; steps: { write?: number; position?: number; frame: boolean }[]; seen: (number | string)[] }[] = [
    { name: 'nothing written, nothing synced', steps: [{ frame: true }], seen: [] },
    { name: 'a flood between two frames syncs once, at its end', steps: [{ write: 200, frame: false }, { write: 100, frame: true }], seen: [296] },
    { name: 'nothing runs before the frame', steps: [{ write: 50, frame: false }], seen: [] },
    {
      name: 'output over several frames syncs once each',
      steps: [{ write: 10, frame: true }, { write: 10, frame: true }, { frame: true }, { write: 1, frame: true }],
      seen: [6, 16, 17],
    },
    { name: 'a sync with a position goes at once', steps: [{ write: 10, frame: false }, { position: 2, frame: false }], seen: ['at 2'] },
    {
      name: 'a sync with a position does not cancel the pending one',
      steps: [{ write: 10, frame: false }, { position: 2, frame: true }],
      seen: ['at 2', 6],
    },
  ];
  for (const c of cases) {
    it(c.name, () => {
      const { term, viewport, seen } = openTerminal();
      const undo = syncViewportOncePerFrame(term);
      for (const step of c.steps) {
        if (step.write) term.write(lines(step.write));
        if (step.position !== undefined) viewport._sync(step.position);
        parse();
        if (step.frame) frame();
      }
      expect(seen).toEqual(c.seen);
      undo();
      term.dispose();
    });
  }

  it('the clean-up drops a pending run and restores the viewport', () => {
    const { term, viewport, proto, seen } = openTerminal();
    const undo = syncViewportOncePerFrame(term);
    term.write(lines(20));
    parse();
    undo();
    expect(viewport._sync).toBe(proto._sync);
    // The widget's own sync once a frame, and not the dropped one as well.
    frame();
    expect(seen).toEqual([16]);
    // Each line syncs at once again.
    term.write(lines(2));
    parse();
    expect(seen).toEqual([16, 17, 18]);
    term.dispose();
  });

  it('applied twice, it wraps once', () => {
    const { term, seen } = openTerminal();
    const undo = [syncViewportOncePerFrame(term), syncViewportOncePerFrame(term)];
    term.write(lines(20));
    parse();
    frame();
    expect(seen).toEqual([16]);
    for (const u of undo) u();
    term.dispose();
  });

  it('a widget without the viewport it expects is left alone', () => {
    const unopened = new Terminal();
    expect(() => syncViewportOncePerFrame(unopened)()).not.toThrow();
    const other = { _core: { _viewport: { sync: () => undefined } } } as unknown as Terminal;
    expect(() => syncViewportOncePerFrame(other)()).not.toThrow();
    expect(Object.keys((other as unknown as { _core: { _viewport: object } })._core._viewport)).toEqual(['sync']);
    unopened.dispose();
  });
});

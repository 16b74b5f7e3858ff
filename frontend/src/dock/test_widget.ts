// The real widget under jsdom, for the tests of the reaches into its
// internals: jsdom lays nothing out, but the widget still parses, scrolls its
// buffer and asks for frames. Timers and frames are fake, so a test decides
// when the widget parses and when a frame runs.
//
// Each test file also stubs the canvas before the widget loads, which only a
// hoisted block can do:
//   vi.hoisted(() => { HTMLCanvasElement.prototype.getContext = () => null; });

import { afterEach, beforeEach, vi } from 'vitest';

export function useFakeWidgetTime(): void {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    // jsdom has none; the widget asks for it when it opens.
    window.matchMedia = ((media: string) => ({
      matches: false, media, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {},
    })) as unknown as typeof window.matchMedia;
  });

  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });
}

// Lets the widget parse what was written, without running a frame.
export const parse = () => vi.advanceTimersByTime(0);

// The widget's viewport brings its scroll bar up to date with the buffer on
// every line that scrolls: each time it sets the scroll area's size and
// position, which lays the page out. A flood scrolls thousands of lines between
// two frames, and those layouts cost the page about an eighth of its time.
// Once per frame is all a reader can see, so the calls made between two frames
// are run as one in the next.
//
// This reaches into the widget's internals (the viewport's private `_sync`),
// which it offers no option for. It is feature-detected: a widget without that
// method is left alone and behaves as before. It can go once the widget
// coalesces the viewport's updates itself.

import type { Terminal } from '@xterm/xterm';

// `_sync(ydisp?)`: without an argument (each scrolled line) the viewport
// follows the buffer's position, read when it runs. With one (the widget's own
// sync, already once a frame) it takes the buffer's size and keeps the
// position it was given, which a later run could no longer tell, so those
// calls go through.
type Sync = (ydisp?: number) => void;

interface Viewport {
  _sync?: Sync;
}

// Applied once the terminal is open (the viewport exists from then). Answers
// the clean-up, which restores the original and drops a pending run.
export function syncViewportOncePerFrame(term: Terminal): () => void {
  const core = (term as unknown as { _core?: { _viewport?: Viewport } })._core;
  const viewport = core?._viewport;
  const sync = viewport?._sync;
  if (!viewport || typeof sync !== 'function' || Object.prototype.hasOwnProperty.call(viewport, '_sync')) {
    return () => undefined;
  }
  let queued: number | null = null;
  const deferred: Sync = (ydisp) => {
    if (ydisp !== undefined) {
      sync.call(viewport, ydisp);
      return;
    }
    if (queued !== null) return;
    queued = requestAnimationFrame(() => {
      queued = null;
      sync.call(viewport);
    });
  };
  viewport._sync = deferred;
  return () => {
    if (queued !== null) cancelAnimationFrame(queued);
    queued = null;
    if (viewport._sync === deferred) delete viewport._sync;
  };
}

// The main page's first call, listening to "rpc-notification", made by a
// plain script that the built page runs before anything else in its head
// (vite.config.ts): the entry's own call waited until its module graph had
// arrived, been parsed and run, after the style sheets, which took a few tens
// of milliseconds of the start. `listen` in bridge/native.ts takes the
// listener over, and listens itself where this script did not run (the
// development server, tests).
//
// Built as an entry of its own that imports nothing, so it runs as a classic
// script; its names stay inside the function.

(() => {
  const bridge = window.__BRIVANE__;
  if (!bridge || window.__BRIVANE_FIRST__) return;
  const event = 'rpc-notification';
  let handler: ((message: NativeEvent<unknown>) => void) | null = null;
  // Messages delivered before the listener was taken over, oldest first.
  const held: NativeEvent<unknown>[] = [];
  const listening = bridge.listen(event, (message) => {
    if (handler) handler(message);
    else held.push(message);
  });
  // A failure belongs to the page's start, which awaits the same promise.
  listening.catch(() => undefined);
  let taken = false;
  window.__BRIVANE_FIRST__ = {
    event,
    take(next) {
      if (taken) return null;
      taken = true;
      for (const message of held.splice(0)) next(message);
      handler = next;
      return listening;
    },
  };
})();

export {};

// The one place that touches the native side: the frozen global the web-view
// layer defines before the page's scripts run. Everything else in the page
// goes through the wrappers built on these calls.
//
// Commands answer with their JSON result or reject with a plain error text.
// Events arrive as {event, payload, source}; listeners here receive the
// payload and the source: the label of the page that emitted the event ("main",
// "pet"), set by the native side from the calling page, or null when the native
// side emitted it.

declare global {
  interface NativeEvent<T> {
    event: string;
    payload: T;
    source?: string | null;
  }

  interface NativeBridge {
    invoke(cmd: string, args?: unknown): Promise<unknown>;
    listen(event: string, handler: (message: NativeEvent<unknown>) => void): Promise<() => void>;
    emit(event: string, payload?: unknown): Promise<unknown>;
    emitTo(label: string, event: string, payload?: unknown): Promise<unknown>;
    eventsWaiting(): boolean;
  }

  // A listener the page's first script started (bridge/first_listen.ts).
  // `take` hands it over once: `handler` gets the messages delivered so far,
  // in order, then the rest, and the result settles as the bridge's `listen`
  // does; null once taken.
  interface FirstListen {
    event: string;
    take(handler: (message: NativeEvent<unknown>) => void): Promise<() => void> | null;
  }

  interface Window {
    __BRIVANE__?: NativeBridge;
    __BRIVANE_FIRST__?: FirstListen;
  }
}

// Outside the application's window (a plain browser opening the built page)
// there is no global; calls then fail the way a missing command does.
const missingText = 'the page is not running inside Brivane Desktop';

function native(): NativeBridge {
  const bridge = typeof window === 'undefined' ? undefined : window.__BRIVANE__;
  if (!bridge) throw missingText;
  return bridge;
}

export async function invoke<T>(cmd: string, args: object = {}): Promise<T> {
  return (await native().invoke(cmd, args)) as T;
}

// Registers a handler for a native event; resolves, once the native side
// delivers the event to this page, to the function that stops listening.
// The page's first listener may already be out: it is taken over instead.
export async function listen<T>(
  event: string,
  handler: (payload: T, source: string | null) => void,
): Promise<() => void> {
  const deliver = (message: NativeEvent<unknown>) => handler(message.payload as T, message.source ?? null);
  const first = typeof window === 'undefined' ? undefined : window.__BRIVANE_FIRST__;
  const taken = first?.event === event ? first.take(deliver) : null;
  return taken ?? native().listen(event, deliver);
}

// Sends an event to every app page.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await native().emit(event, payload);
}

// Sends an event to the page of one window.
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await native().emitTo(label, event, payload);
}

// Whether more events are on their way to this page: handed over and not yet
// run, or held by the native side behind the batch being run.
export function eventsWaiting(): boolean {
  const bridge = typeof window === 'undefined' ? undefined : window.__BRIVANE__;
  return bridge?.eventsWaiting() ?? false;
}

// A stand-in for the native bridge in unit tests: records every command
// and harness call the page makes, answers them from per-test tables and
// delivers events to the listeners the page registered.
//
//   vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import type { Obj } from './types';

export type Handler = (args: Obj) => unknown;

export interface Call {
  cmd: string;
  args: Obj;
}

const commandHandlers = new Map<string, Handler>();
const methodHandlers = new Map<string, Handler>();
const handlers = new Map<string, ((payload: unknown, source: string | null) => void)[]>();

export const bridge = {
  // Every invoke in order, harness calls included (as cmd "rpc").
  calls: [] as Call[],
  // Event names in the order the page registered them.
  registered: [] as string[],
  // Events the page emitted: [target label or null for every page, event, payload].
  emitted: [] as [string | null, string, unknown][],

  reset(): void {
    bridge.calls = [];
    bridge.registered = [];
    bridge.emitted = [];
    commandHandlers.clear();
    methodHandlers.clear();
    handlers.clear();
  },

  // Answers a command; a handler that throws a string rejects with it.
  onCommand(name: string, handler: Handler): void {
    commandHandlers.set(name, handler);
  },

  // Answers a harness method called through `rpc`.
  onRpc(method: string, handler: Handler): void {
    methodHandlers.set(method, handler);
  },

  // The harness calls in order: [method, params].
  rpc(): [string, Obj][] {
    return bridge.calls.filter((c) => c.cmd === 'rpc').map((c) => [c.args.method, c.args.params]);
  },

  methods(): string[] {
    return bridge.rpc().map(([m]) => m);
  },

  paramsOf(method: string): Obj[] {
    return bridge.rpc().filter(([m]) => m === method).map(([, p]) => p);
  },

  commands(): Call[] {
    return bridge.calls.filter((c) => c.cmd !== 'rpc');
  },

  // `source`: the label of the emitting page, null for the native side.
  fire(event: string, payload: unknown, source: string | null = null): void {
    for (const h of handlers.get(event) ?? []) h(payload, source);
  },
};

async function invoke<T>(cmd: string, args: Obj = {}): Promise<T> {
  bridge.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
  // Let the caller reach its await first, as a real bridge would.
  await Promise.resolve();
  if (cmd === 'rpc') {
    const handler = methodHandlers.get(args.method);
    if (!handler) throw `no harness answer for ${args.method}`;
    return (await handler(args.params ?? {})) as T;
  }
  const handler = commandHandlers.get(cmd);
  if (!handler) throw `Command ${cmd} not found`;
  return (await handler(args)) as T;
}

async function listen<T>(event: string, handler: (payload: T, source: string | null) => void): Promise<() => void> {
  bridge.registered.push(event);
  const list = handlers.get(event) ?? [];
  list.push(handler as (payload: unknown, source: string | null) => void);
  handlers.set(event, list);
  return () => {
    const l = handlers.get(event) ?? [];
    handlers.set(
      event,
      l.filter((h) => h !== handler),
    );
  };
}

async function emit(event: string, payload?: unknown): Promise<void> {
  bridge.emitted.push([null, event, payload === undefined ? null : JSON.parse(JSON.stringify(payload))]);
}
async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  bridge.emitted.push([label, event, payload === undefined ? null : JSON.parse(JSON.stringify(payload))]);
}

// The page is never behind: every event here runs when it is fired.
const eventsWaiting = () => false;

export const nativeModule = { invoke, listen, emit, emitTo, eventsWaiting };

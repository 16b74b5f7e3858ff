// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';

type Listener = (message: NativeEvent<unknown>) => void;

// A native global that answers `listen` with `answer` and keeps each listener
// it was given, so a test can deliver events to it.
function installBridge(answer: () => Promise<() => void>) {
  const listened: { event: string; listener: Listener }[] = [];
  const listen = vi.fn((event: string, listener: Listener) => {
    listened.push({ event, listener });
    return answer();
  });
  window.__BRIVANE__ = { listen } as unknown as NativeBridge;
  const deliver = (event: string, payload: unknown, source: string | null = null) => {
    for (const entry of listened) if (entry.event === event) entry.listener({ event, payload, source });
  };
  return { listen, deliver };
}

// The page's first script, then its modules, as a fresh page runs them.
async function load() {
  vi.resetModules();
  await import('./first_listen');
  return import('./native');
}

afterEach(() => {
  delete window.__BRIVANE__;
  delete window.__BRIVANE_FIRST__;
});

describe('the first listener', () => {
  it('is out before the modules run, and hands the page what arrived before, in order, then the rest', async () => {
    const unlisten = () => undefined;
    const native = installBridge(() => Promise.resolve(unlisten));
    const { listen } = await load();
    expect(native.listen.mock.calls.map(([event]) => event)).toEqual(['rpc-notification']);

    native.deliver('rpc-notification', { method: 'a' });
    native.deliver('rpc-notification', { method: 'b' }, 'main');
    const seen: [unknown, string | null][] = [];
    const listening = listen('rpc-notification', (payload, source) => seen.push([payload, source]));
    native.deliver('rpc-notification', { method: 'c' });
    await expect(listening).resolves.toBe(unlisten);
    expect(seen).toEqual([
      [{ method: 'a' }, null],
      [{ method: 'b' }, 'main'],
      [{ method: 'c' }, null],
    ]);
    expect(native.listen).toHaveBeenCalledTimes(1);
  });

  it('is taken over once; later and other listeners go to the bridge', async () => {
    const native = installBridge(() => Promise.resolve(() => undefined));
    const { listen } = await load();
    await listen('rpc-notification', () => undefined);
    await listen('rpc-notification', () => undefined);
    await listen('server-status', () => undefined);
    expect(native.listen.mock.calls.map(([event]) => event)).toEqual([
      'rpc-notification',
      'rpc-notification',
      'server-status',
    ]);
  });

  it('passes a refused listen on to the page', async () => {
    installBridge(() => Promise.reject('Command plugin:event|listen not found'));
    const { listen } = await load();
    await expect(listen('rpc-notification', () => undefined)).rejects.toBe('Command plugin:event|listen not found');
  });

  it('is not there outside the application, where listening fails as any call does', async () => {
    const { listen } = await load();
    expect(window.__BRIVANE_FIRST__).toBeUndefined();
    await expect(listen('rpc-notification', () => undefined)).rejects.toBe(
      'the page is not running inside Brivane Desktop',
    );
  });
});

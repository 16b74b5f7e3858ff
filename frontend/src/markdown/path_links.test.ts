// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { bridge } from '../store/test_bridge';
import { batchWaitMs, missTrustMs, resetFileLookups, resolvePaths } from './file_lookup';
import { normalizePathCandidate, pathCandidates } from './path_candidates';

describe('normalizePathCandidate', () => {
  const cases: [string, string | null][] = [
    ['src/app.ts', 'src/app.ts'],
    ['  src/app.ts:12  ', 'src/app.ts'],
    ['src/main.rs:10:5', 'src/main.rs'],
    ['lib/a.py#L3-L9', 'lib/a.py'],
    ['lib/a.py#L3', 'lib/a.py'],
    ['lib/a.py#12-14', 'lib/a.py'],
    ['file:///C:/work/app.ts', 'C:/work/app.ts'],
    ['FILE:///home/u/my%20notes.md', '/home/u/my notes.md'],
    ['file://[bad', null],
    ['https://example.com/install.sh', null],
    ['mailto:a@b.c', null],
    ['vscode+remote:x.ts', null],
    ['C:\\work\\a.ts', 'C:\\work\\a.ts'],
    ['my%20file.txt', 'my file.txt'],
    ['a%2Fb.txt', 'a%2Fb.txt'],
    ['bad%zzescape.txt', 'bad%zzescape.txt'],
    ['', null],
    ['   ', null],
    ['fn(a).ts', null],
    ['a=b.ts', null],
    ['$HOME/x.ts', null],
    ['a;b.ts', null],
    ['a?.ts', null],
    ['x'.repeat(257) + '.ts', 'x'.repeat(257) + '.ts'],
    ['x'.repeat(258) + '.ts', null],
  ];
  it.each(cases)('%j gives %j', (raw, expected) => {
    expect(normalizePathCandidate(raw)).toBe(expected);
  });
});

describe('pathCandidates', () => {
  const cases: [string, string, string[]][] = [
    ['inline code with a line', 'See `src/app.ts:12` for it.', ['src/app.ts']],
    ['link targets, then bare paths', 'Edit [the app](src/app.ts) and ./a/b.py', ['src/app.ts', './a/b.py']],
    ['a web address is not a path', 'Fetch https://example.com/scripts/install.sh now', []],
    ['a name inside an address is not a path', 'see http://host/a/b.ts or //srv/share/c.ts', []],
    ['a fenced block is skipped', 'Look:\n```ts\nimport x from "src/hidden.ts";\n```\nand docs/readme.md', ['docs/readme.md']],
    ['a tilde fence that is never closed runs to the end', 'a.ts\n~~~\nb.ts\nc.ts', ['a.ts']],
    ['a longer fence closes a shorter one', '````\nx.ts\n`````\ny.ts', ['y.ts']],
    ['a fence indented four spaces is no fence', '    ```\nx.ts', ['x.ts']],
    ['duplicates are taken once, first seen first', 'b.ts `a.ts` b.ts a.ts', ['a.ts', 'b.ts']],
    ['Windows paths', 'Open C:\\work\\app.ts and ..\\lib\\x.h', ['C:\\work\\app.ts', '..\\lib\\x.h']],
    ['names with @ and +', 'node_modules/@scope/pkg/index.d.ts and c++/a+b.cc', ['node_modules/@scope/pkg/index.d.ts', 'c++/a+b.cc']],
    ['version numbers are not files', 'upgrade to 1.2.3 today', []],
    ['a name followed by a hyphen is cut out', 'config.json-old', []],
  ];
  it.each(cases)('%s', (_name, text, expected) => {
    expect(pathCandidates(text)).toEqual(expected);
  });
});

describe('resolvePaths', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    bridge.reset();
    resetFileLookups();
  });
  afterEach(() => vi.useRealTimers());

  const lookups = () => bridge.commands().filter((c) => c.cmd === 'fs_find').map((c) => c.args);

  async function settle<T>(promise: Promise<T>): Promise<T> {
    await vi.advanceTimersByTimeAsync(batchWaitMs);
    return promise;
  }

  it('shares one call per folder among texts rendered within the wait', async () => {
    bridge.onCommand('fs_find', (a) => (a.root === '/p' ? { 'a.ts': '/p/a.ts', 'b.ts': '/p/src/b.ts' } : {}));
    const first = resolvePaths('/p', ['a.ts']);
    await vi.advanceTimersByTimeAsync(batchWaitMs - 1);
    const second = resolvePaths('/p', ['b.ts', 'c.ts']);
    const other = resolvePaths('/q', ['a.ts']);
    await vi.advanceTimersByTimeAsync(1);
    expect([...(await first)]).toEqual([['a.ts', '/p/a.ts']]);
    expect([...(await second)]).toEqual([['b.ts', '/p/src/b.ts']]);
    expect(lookups().length).toBe(1);
    expect([...(await settle(other))]).toEqual([]);
    expect(lookups()).toEqual([
      { root: '/p', names: ['a.ts', 'b.ts', 'c.ts'] },
      { root: '/q', names: ['a.ts'] },
    ]);
  });

  it('trusts a found file for good and a miss for five seconds', async () => {
    bridge.onCommand('fs_find', () => ({ 'a.ts': '/p/a.ts' }));
    await settle(resolvePaths('/p', ['a.ts', 'gone.ts']));
    expect(lookups().length).toBe(1);
    await vi.advanceTimersByTimeAsync(missTrustMs - 1);
    expect([...(await resolvePaths('/p', ['a.ts', 'gone.ts']))]).toEqual([['a.ts', '/p/a.ts']]);
    expect(lookups().length).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    await settle(resolvePaths('/p', ['a.ts', 'gone.ts']));
    expect(lookups()[1]).toEqual({ root: '/p', names: ['gone.ts'] });
  });

  it('takes only non-empty texts of the answer itself as found', async () => {
    bridge.onCommand('fs_find', () => Object.assign(Object.create({ 'inherited.ts': '/p/x' }), { 'empty.ts': '', 'num.ts': 4, 'ok.ts': '/p/ok.ts' }));
    const found = await settle(resolvePaths('/p', ['inherited.ts', 'empty.ts', 'num.ts', 'ok.ts']));
    expect([...found]).toEqual([['ok.ts', '/p/ok.ts']]);
  });

  it('caches nothing after a failed lookup, so the names are asked again', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    bridge.onCommand('fs_find', () => {
      throw 'the folder is gone';
    });
    expect([...(await settle(resolvePaths('/p', ['a.ts'])))]).toEqual([]);
    expect(warn).toHaveBeenCalled();
    bridge.onCommand('fs_find', () => ({ 'a.ts': '/p/a.ts' }));
    expect([...(await settle(resolvePaths('/p', ['a.ts'])))]).toEqual([['a.ts', '/p/a.ts']]);
    expect(lookups().length).toBe(2);
    warn.mockRestore();
  });
});

// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { tabLabel, webViewShown, type VisibilityInputs } from './browser_rules';
import { dragWidth, readDockWidth } from './dock_width';
import { formatSize, revealChain } from './files_rules';
import { terminalKey } from './terminal_keys';

describe('webViewShown', () => {
  const all: VisibilityInputs = {
    paneOpen: true,
    confirmingLogout: false,
    harnessReady: true,
    dragging: false,
    blank: false,
    coveringLayers: 0,
  };
  it('shows with every condition met', () => expect(webViewShown(all)).toBe(true));
  const broken: [string, Partial<VisibilityInputs>][] = [
    ['another pane or none open', { paneOpen: false }],
    ['log-out confirmation open', { confirmingLogout: true }],
    ['harness not ready', { harnessReady: false }],
    ['edge dragged', { dragging: true }],
    ['blank tab', { blank: true }],
    ['a covering layer', { coveringLayers: 1 }],
  ];
  it.each(broken)('hides when %s', (_, change) => expect(webViewShown({ ...all, ...change })).toBe(false));
});

describe('tabLabel', () => {
  const tab = (url: string, title = '') => ({ id: 1, url, title, loading: false });
  const cases: [string, string, string][] = [
    ['  Docs  ', 'https://example.test/a', 'Docs'],
    ['', 'about:blank', 'New tab'],
    ['', '', 'New tab'],
    ['', 'http://127.0.0.1:8080/index.html', '127.0.0.1:8080'],
    ['', 'http://localhost:3000', 'localhost:3000'],
    ['', 'not a url', 'not a url'],
    ['   ', 'data:text/plain,hi', 'data:text/plain,hi'],
  ];
  it.each(cases)('%j at %s', (title, url, expected) => expect(tabLabel(tab(url, title))).toBe(expected));
});

describe('formatSize', () => {
  const cases: [number, string][] = [
    [0, '0 B'],
    [1023, '1023 B'],
    [1024, '1.0 KB'],
    [1536, '1.5 KB'],
    [1048575, '1024.0 KB'],
    [1048576, '1.0 MB'],
    [5 * 1048576 + 104858, '5.1 MB'],
  ];
  it.each(cases)('%i bytes', (bytes, expected) => expect(formatSize(bytes)).toBe(expected));
});

describe('revealChain', () => {
  const cases: [string, string, string, string[]][] = [
    ['nested file', '/w/proj', '/w/proj/src/ui/a.ts', ['/w/proj/src', '/w/proj/src/ui']],
    ['file at the root', '/w/proj', '/w/proj/a.ts', []],
    ['prefix in another case, spelled as the folder', '/W/Proj', '/w/proj/src/a.ts', ['/W/Proj/src']],
    ['sibling sharing the prefix', '/w/proj', '/w/proj-old/src/a.ts', []],
    ['outside the folder', '/w/proj', '/etc/hosts', []],
    ['trailing separators on the folder', '/w/proj//', '/w/proj/src/a.ts', ['/w/proj/src']],
    ['the root folder', '/', '/etc/ssh/sshd_config', ['/etc', '/etc/ssh']],
    ['backslashes', 'C:\\Work\\Proj\\', 'c:\\work\\proj\\src\\a.ts', ['C:\\Work\\Proj\\src']],
    ['another drive', 'C:\\Work\\Proj', 'D:\\Work\\Proj\\a.ts', []],
  ];
  it.each(cases)('%s', (_, folder, selected, expected) => expect(revealChain(folder, selected)).toEqual(expected));
});

describe('dock width', () => {
  const cases: [string | null, number][] = [
    [null, 560],
    ['0', 560],
    ['wide', 560],
    ['', 560],
    ['-20', 560],
    ['712.5', 712.5],
    ['200', 200],
  ];
  it.each(cases)('stored %j', (stored, expected) => {
    localStorage.clear();
    if (stored !== null) localStorage.setItem('dockWidth', stored);
    expect(readDockWidth()).toBe(expected);
  });
  it('never drags below 340', () => {
    expect(dragWidth(1400, 1300)).toBe(340);
    expect(dragWidth(1400, 600)).toBe(800);
  });
});

describe('terminalKey', () => {
  const press = (key: string, extra: Partial<KeyboardEvent> = {}) =>
    ({ key, code: '', ctrlKey: true, shiftKey: false, altKey: false, type: 'keydown', ...extra }) as KeyboardEvent;
  it('leaves Ctrl+V to the paste and Ctrl+` to the window', () => {
    expect(terminalKey(press('v'), false)).toEqual({ handle: false, copy: false });
    expect(terminalKey(press('`'), false)).toEqual({ handle: false, copy: false });
    expect(terminalKey(press('Dead', { code: 'Backquote' }), false)).toEqual({ handle: false, copy: false });
    expect(terminalKey(press('`', { shiftKey: true }), false).handle).toBe(true);
  });
  it('copies on Ctrl+C only with a selection', () => {
    expect(terminalKey(press('c'), true)).toEqual({ handle: false, copy: true });
    expect(terminalKey(press('c', { type: 'keyup' }), true)).toEqual({ handle: false, copy: false });
    expect(terminalKey(press('c'), false)).toEqual({ handle: true, copy: false });
    expect(terminalKey(press('c', { altKey: true }), true).handle).toBe(true);
  });
});

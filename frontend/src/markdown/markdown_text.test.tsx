// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { bridge } from '../store/test_bridge';
import { lookupBatch, resetFileLookups } from './file_lookup';
import { MarkdownText } from './markdown_text';

const lookups = () => bridge.commands().filter((c) => c.cmd === 'fs_find').map((c) => c.args);

beforeEach(() => {
  bridge.reset();
  resetFileLookups();
  appStore.setState(initialState());
  appStore.setState({ threads: { t: { id: 't', cwd: '/work/app' } }, view: { kind: 'thread', id: 't' } });
  bridge.onCommand('fs_find', (a) => {
    const found: Record<string, string> = {};
    for (const n of a.names as string[]) if (n.endsWith('.ts')) found[n] = `/work/app/${n}`;
    return found;
  });
});
afterEach(cleanup);

describe('path links', () => {
  it('links an inline code path that exists and opens it in the Files pane', async () => {
    render(<MarkdownText text={'The bug is in `src/app.ts:12`, not in notes.md.'} />);
    const link = await screen.findByRole('button', { name: 'src/app.ts:12' });
    expect(lookups()).toEqual([{ root: '/work/app', names: ['src/app.ts:12'.replace(':12', ''), 'notes.md'] }]);
    expect(link.querySelector('code')).not.toBeNull();
    fireEvent.click(link);
    expect(appStore.getState()).toMatchObject({ dock: 'files', filesSelected: '/work/app/src/app.ts' });
    expect(screen.queryByRole('button', { name: 'notes.md' })).toBeNull();
  });

  it('links bare paths in text and marks Markdown links to files', async () => {
    render(<MarkdownText text={'Changed lib/util.ts and [the entry](src/main.ts).'} />);
    expect(await screen.findByRole('button', { name: 'lib/util.ts' })).toBeTruthy();
    expect(await screen.findByRole('button', { name: 'the entry' })).toBeTruthy();
    expect(document.querySelector('p')?.textContent).toBe('Changed lib/util.ts and the entry.');
  });

  it('never looks up or links a name inside a fenced code block', async () => {
    render(<MarkdownText text={'```\nsrc/hidden.ts\n```\nand `src/seen.ts`'} />);
    await screen.findByRole('button', { name: 'src/seen.ts' });
    expect(lookups()).toEqual([{ root: '/work/app', names: ['src/seen.ts'] }]);
    expect(document.querySelector('pre')?.textContent).toBe('src/hidden.ts\n');
  });

  it('looks nothing up with no chat open', async () => {
    appStore.setState({ view: { kind: 'home' } });
    render(<MarkdownText text={'`src/app.ts`'} />);
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(lookups()).toEqual([]);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('links names the cache already answers in its first rendering and renders no second time', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout'] });
    const asked = lookupBatch('/work/app', ['src/app.ts', 'notes.md']);
    await act(() => vi.advanceTimersByTimeAsync(200));
    await asked;
    vi.useRealTimers();
    const before = lookups().length;
    const view = render(<MarkdownText text={'Again `src/app.ts` and notes.md.'} />);
    const first = view.container.querySelector('.markdown');
    expect(screen.getByRole('button', { name: 'src/app.ts' })).toBeTruthy();
    await act(() => new Promise((r) => setTimeout(r, 200)));
    expect(lookups().length).toBe(before);
    // The same element: the lookup's answer changed nothing.
    expect(view.container.querySelector('.markdown')).toBe(first);
    expect(screen.getByRole('button', { name: 'src/app.ts' }).querySelector('code')).not.toBeNull();
  });

  it('drops an answer that arrives after the text changed', async () => {
    let release: (v: Record<string, string>) => void = () => undefined;
    bridge.onCommand('fs_find', () => new Promise((r) => (release = r)));
    const view = render(<MarkdownText text={'`old.ts`'} />);
    await vi.waitFor(() => expect(lookups().length).toBe(1));
    bridge.onCommand('fs_find', () => ({ 'new.ts': '/work/app/new.ts' }));
    view.rerender(<MarkdownText text={'`new.ts`'} />);
    await act(async () => release({ 'old.ts': '/work/app/old.ts' }));
    await screen.findByRole('button', { name: 'new.ts' });
    expect(screen.queryByRole('button', { name: 'old.ts' })).toBeNull();
  });
});

describe('rendering', () => {
  it('shows raw HTML as its literal text', () => {
    render(<MarkdownText text={'Say <b>bold</b>\n\n<div onclick="x()">block</div>'} />);
    expect(document.querySelector('b')).toBeNull();
    expect(document.querySelector('div[onclick]')).toBeNull();
    const paragraphs = [...document.querySelectorAll('.markdown p')].map((p) => p.textContent);
    expect(paragraphs).toEqual(['Say <b>bold</b>', '<div onclick="x()">block</div>']);
  });

  const links: [string, string, 'web' | 'none'][] = [
    ['https', '[site](https://example.com/a)', 'web'],
    ['http in capitals', '[site](HTTP://example.com)', 'web'],
    ['an autolinked literal', 'see www.example.com now', 'web'],
    ['javascript', '[click](javascript:alert(1))', 'none'],
    ['ftp', '[files](ftp://example.com/x)', 'none'],
    ['mailto', '[mail](mailto:a@example.com)', 'none'],
    ['a relative name that is not a file', '[doc](docs/guide)', 'none'],
  ];
  it.each(links)('%s', (_name, text, kind) => {
    render(<MarkdownText text={text} />);
    expect(document.querySelectorAll('a').length).toBe(kind === 'web' ? 1 : 0);
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('opens a web link in the dock browser, never by navigating', async () => {
    bridge.onCommand('browser_open_link', () => null);
    render(<MarkdownText text={'[site](https://example.com/a)'} />);
    const link = screen.getByRole('link', { name: 'site' });
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    link.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(appStore.getState().dock).toBe('browser');
    await vi.waitFor(() => expect(bridge.commands()).toContainEqual({ cmd: 'browser_open_link', args: { url: 'https://example.com/a' } }));
  });

  it('empties an image source with an unsafe scheme and keeps a safe one', () => {
    render(<MarkdownText text={'![a](javascript:alert(1)) ![b](https://example.com/b.png) ![c](pics/c.png)'} />);
    // React leaves an empty source out altogether.
    const srcs = [...document.querySelectorAll('img')].map((i) => i.getAttribute('src') ?? '');
    expect(srcs).toEqual(['', 'https://example.com/b.png', 'pics/c.png']);
  });

  it('renders the GitHub extensions', () => {
    render(<MarkdownText text={'| a | b |\n|---|---|\n| 1 | 2 |\n\n~~gone~~\n\n- [x] done\n\nNote[^1]\n\n[^1]: the note'} />);
    expect(document.querySelector('.table-scroll table td')?.textContent).toBe('1');
    expect(document.querySelector('del')?.textContent).toBe('gone');
    expect((document.querySelector('input[type=checkbox]') as HTMLInputElement).checked).toBe(true);
    expect(document.querySelector('.footnotes')).not.toBeNull();
  });
});

describe('code blocks', () => {
  it('names the language and copies the code without its last line break', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    render(<MarkdownText text={'```python\nprint(1)\n```\n\n```\nplain\n```'} />);
    expect([...document.querySelectorAll('.code-block-lang')].map((e) => e.textContent)).toEqual(['python', 'code']);
    fireEvent.click(screen.getAllByRole('button', { name: 'Copy code' })[0]);
    await screen.findByRole('button', { name: 'Copied' });
    expect(writeText).toHaveBeenCalledWith('print(1)');
  });

  it('reports a failed copy', async () => {
    Object.defineProperty(navigator, 'clipboard', {
      value: { writeText: async () => Promise.reject(new Error('denied')) },
      configurable: true,
    });
    render(<MarkdownText text={'```\nx\n```'} />);
    fireEvent.click(screen.getByRole('button', { name: 'Copy code' }));
    await vi.waitFor(() => expect(appStore.getState().error).toBe('Error: denied'));
    expect(screen.queryByRole('button', { name: 'Copied' })).toBeNull();
  });
});

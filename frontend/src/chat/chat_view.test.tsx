// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import type { Item, Turn } from '../store/types';
import { ChatView } from './chat_view';
import { notify, resetPage, setChat, threadId, turn } from './test_chat';
import { TimelineItem } from './timeline_item';

afterEach(cleanup);
beforeEach(() => resetPage());

const row = (title: string | RegExp) => screen.getByRole('button', { name: title });
const one = (item: Partial<Item>) => render(<TimelineItem item={{ id: 'i', ...item } as Item} />);

describe('timeline items', () => {
  it('shows nothing for empty reasoning and titles reasoning by its opening bold run', () => {
    const { container } = one({ type: 'reasoning', summary: [], content: ['  '] });
    expect(container.textContent).toBe('');
    cleanup();
    one({ type: 'reasoning', summary: ['**Planning** the work'], content: ['more **bold** later'] });
    fireEvent.click(row(/^Planning$/));
    expect(screen.getByText('bold')).toBeTruthy();
    cleanup();
    one({ type: 'reasoning', summary: [], content: ['no title here'] });
    expect(row('Thought')).toBeTruthy();
  });

  it('shows a command failed by its exit code in the error colour with its meta', () => {
    const { container } = one({ type: 'commandExecution', command: 'make', commandActions: [], status: 'completed', exitCode: 2, durationMs: 1200, aggregatedOutput: '' });
    expect(container.querySelector('.step-row.bad')).toBeTruthy();
    expect(screen.getByText('exit 2 1s')).toBeTruthy();
    const head = row(/make/);
    expect(head.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(head);
    expect(head.getAttribute('aria-expanded')).toBe('true');
    expect(screen.getByText('No output')).toBeTruthy();
  });

  const metaCases: [string, Partial<Item>, string | null, boolean][] = [
    ['declined', { status: 'declined', durationMs: 0 }, 'declined 0s', true],
    ['exit 0 is success', { status: 'completed', exitCode: 0 }, null, false],
    ['running', { status: 'inProgress' }, null, false],
  ];
  it.each(metaCases)('command meta: %s', (_name, extra, meta, bad) => {
    const { container } = one({ type: 'commandExecution', command: 'ls', ...extra });
    expect(container.querySelector('.step-meta')?.textContent ?? null).toBe(meta);
    expect(Boolean(container.querySelector('.step-row.bad'))).toBe(bad);
  });

  it('shows a running step with a spinner and the output when opened', () => {
    one({ type: 'commandExecution', command: 'ls', status: 'inProgress', aggregatedOutput: 'a.txt\n' });
    expect(screen.getByRole('img', { name: 'Running' })).toBeTruthy();
    fireEvent.click(row(/ls/));
    expect(screen.getByText('a.txt')).toBeTruthy();
  });

  it('titles file changes and opens the diff of a single change only', () => {
    const diff = '@@ -1,2 +1,2 @@\n-a\n+b\n c\n';
    one({ type: 'fileChange', status: 'completed', changes: [{ path: '/p/a.ts', diff, kind: { type: 'update' } }, { path: '/p/b.ts', diff }] });
    expect(screen.getByText('Edited 2 files')).toBeTruthy();
    expect(screen.getByText('+2')).toBeTruthy();
    fireEvent.click(row(/Edited 2 files/));
    expect(screen.getAllByRole('button', { expanded: false }).map((b) => b.textContent)).toEqual([
      expect.stringContaining('/p/a.ts'),
      expect.stringContaining('/p/b.ts'),
    ]);
    cleanup();
    one({ type: 'fileChange', status: 'failed', changes: [{ path: '/p/a.ts', diff }] });
    expect(screen.getByText('Edited a.ts')).toBeTruthy();
    expect(screen.getByText('failed')).toBeTruthy();
    fireEvent.click(row(/Edited a.ts/));
    expect(row(/\/p\/a\.ts/).getAttribute('aria-expanded')).toBe('true');
  });

  it('titles tool calls, computer actions without resolving references', () => {
    one({ type: 'mcpToolCall', server: 'computer', tool: 'click', arguments: { ref: '@s1:e4', button: 'right', double: true }, status: 'completed', durationMs: 0 });
    expect(row('Double-right-click @s1:e4')).toBeTruthy();
    cleanup();
    one({
      type: 'mcpToolCall',
      server: 'github',
      tool: 'list',
      arguments: { q: 1 },
      status: 'failed',
      durationMs: 2000,
      error: { message: 'rate limited' },
      result: { content: [{ type: 'text', text: 'partial' }, { type: 'image', mimeType: 'image/png', data: 'AA' }, { type: 'resource', uri: 'x' }] },
    });
    fireEvent.click(row(/github list/));
    expect(screen.getByText('2s')).toBeTruthy();
    expect(screen.getByText('rate limited').className).toContain('error');
    expect(screen.getByText('partial')).toBeTruthy();
    expect((screen.getByAltText('Tool result') as HTMLImageElement).src).toBe('data:image/png;base64,AA');
    expect(screen.getByText(/"uri": "x"/)).toBeTruthy();
  });

  const titles: [string, Partial<Item>, string][] = [
    ['web search', { type: 'webSearch', query: 'vite', status: 'inProgress' }, 'Searched the web for vite'],
    ['empty web search', { type: 'webSearch', query: '' }, 'Searched the web'],
    ['image view', { type: 'imageView', path: '/p/shot.png' }, 'Viewed shot.png'],
    ['sleep', { type: 'sleep', durationMs: 61000 }, 'Waited 1m 1s'],
    ['dynamic tool', { type: 'dynamicToolCall', tool: 'lookup', arguments: {}, output: '' }, 'lookup'],
    ['two agents', { type: 'collabAgentToolCall', tool: 'spawn', receiverThreadIds: ['a', 'b'] }, 'spawn · 2 agents'],
  ];
  it.each(titles)('%s', (_name, item, title) => {
    one(item);
    expect(row(title)).toBeTruthy();
  });

  it('opens the chat of a receiving agent', () => {
    one({ type: 'collabAgentToolCall', tool: 'spawn', receiverThreadIds: ['child-1'], prompt: 'Do it', agentsStates: { 'child-1': { status: 'running' } } });
    fireEvent.click(row('spawn · 1 agent'));
    expect(screen.getByText('Do it')).toBeTruthy();
    bridge.onRpc('thread/read', () => ({ thread: { id: 'child-1', turns: [] } }));
    fireEvent.click(row(/child-1/));
    expect(appStore.getState().view).toEqual({ kind: 'thread', id: 'child-1' });
  });

  it('draws the dividers, the plan and review text', () => {
    const { container } = render(
      <>
        {[
          { type: 'enteredReviewMode', review: 'the diff' },
          { type: 'contextCompaction' },
          { type: 'plan', text: 'Step **one**' },
          { type: 'exitedReviewMode', review: 'Looks *good*' },
          { type: 'brandNew' },
        ].map((it, i) => (
          <TimelineItem key={i} item={{ id: String(i), ...it } as Item} />
        ))}
      </>,
    );
    expect([...container.querySelectorAll('.divider-label')].map((d) => d.textContent)).toEqual(['Reviewing the diff', 'Context compacted']);
    expect(screen.getByText('Proposed plan')).toBeTruthy();
    expect(screen.getByText('one').tagName).toBe('STRONG');
    expect(screen.getByText('good').tagName).toBe('EM');
  });

  it('shows user messages with tags for images and mentions', () => {
    one({ type: 'userMessage', content: [{ type: 'text', text: 'look\nhere' }, { type: 'localImage', path: '/p/a.png' }, { type: 'image', url: 'x' }, { type: 'mention', name: 'Figma', path: 'p' }, { type: 'skill' }] });
    const bubble = document.querySelector('.user-bubble')!;
    expect(bubble.textContent).toBe('look\nherea.pngimageFigma');
  });
});

describe('render failures', () => {
  it('contain a failing item and try its next version again', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const bad = { id: 'b', type: 'agentMessage', text: { toString: () => { throw new Error('boom'); } } } as unknown as Item;
    setChat({ turns: [turn('u', [{ id: 'a', type: 'agentMessage', text: 'before' }, bad, { id: 'c', type: 'agentMessage', text: 'after' }])] });
    render(<ChatView threadId={threadId} />);
    expect(screen.getByText("This part of the chat couldn't be displayed.")).toBeTruthy();
    expect(screen.getByText('before')).toBeTruthy();
    expect(screen.getByText('after')).toBeTruthy();
    act(() => notify('item/completed', { turnId: 'u', item: { id: 'b', type: 'agentMessage', text: 'fixed' } }));
    expect(screen.queryByText("This part of the chat couldn't be displayed.")).toBeNull();
    expect(screen.getByText('fixed')).toBeTruthy();
  });
});

describe('turn footers', () => {
  const cases: [string, Partial<Turn>, string | null][] = [
    ['failed without a message', { status: 'failed', error: null }, 'This turn failed.'],
    ['failed with a message', { status: 'failed', error: { message: 'quota exceeded' } }, 'quota exceeded'],
    ['interrupted', { status: 'interrupted' }, 'Stopped'],
    ['completed with a duration', { status: 'completed', durationMs: 61000 }, 'Worked for 1m 1s'],
    ['completed without a duration', { status: 'completed' }, null],
    ['completed in no time', { status: 'completed', durationMs: 0 }, null],
  ];
  it.each(cases)('%s', (_name, extra, text) => {
    setChat({ turns: [turn('u', [], extra)] });
    const { container } = render(<ChatView threadId={threadId} />);
    const section = container.querySelector('.turn')!;
    expect(section.textContent === '' ? null : section.textContent).toBe(text);
  });
});

describe('chat view', () => {
  it('says it is loading until the history is read', () => {
    setChat({ hydrated: false });
    render(<ChatView threadId={threadId} />);
    expect(screen.getByText('Loading')).toBeTruthy();
    act(() => setChat({ hydrated: true }));
    expect(screen.queryByText('Loading')).toBeNull();
  });

  it('shows pending messages, the working line and the queue while a turn runs', async () => {
    setChat({
      turns: [turn('u', [], { status: 'inProgress', startedAt: Date.now() / 1000 - 65 })],
      pendingUser: [
        { clientId: 'a', content: [{ type: 'text', text: 'first' }], queued: true },
        { clientId: 'b', content: [{ type: 'text', text: 'second' }], queued: true },
      ],
    });
    render(<ChatView threadId={threadId} />);
    expect(screen.getByText('first')).toBeTruthy();
    expect(screen.getByText('Esc to stop')).toBeTruthy();
    expect(screen.getByText('1m 5s')).toBeTruthy();
    expect(screen.getByText('2 messages queued for the next step')).toBeTruthy();

    let release: () => void = () => undefined;
    bridge.onRpc('turn/interrupt', () => new Promise<void>((r) => (release = r)));
    const button = screen.getByRole('button', { name: 'Send now' });
    expect(button.title).toBe('Stops the current step and sends this right away');
    await act(async () => fireEvent.click(button));
    expect((screen.getByRole('button', { name: 'Sending' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      release();
      notify('turn/completed', { turn: { id: 'u', status: 'interrupted' } });
    });
    await act(() => vi.waitFor(() => expect(bridge.methods()).toContain('turn/start')));
    expect(screen.queryByRole('button', { name: 'Sending' })).toBeNull();
    expect(bridge.paramsOf('turn/start')[0].input).toEqual([
      { type: 'text', text: 'first' },
      { type: 'text', text: 'second' },
    ]);
  });

  it('reports a failed "Send now" and offers the button again', async () => {
    setChat({ turns: [turn('u', [], { status: 'inProgress' })], pendingUser: [{ clientId: 'a', content: [], queued: true }] });
    bridge.onRpc('turn/interrupt', () => {
      throw 'turn not found';
    });
    render(<ChatView threadId={threadId} />);
    expect(screen.getByText('Queued for the next step')).toBeTruthy();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Send now' })));
    expect(appStore.getState().error).toBe('turn not found');
    expect(screen.getByRole('button', { name: 'Send now' })).toBeTruthy();
  });

  it('shows the working line for a pending message before any turn', () => {
    setChat({ pendingUser: [{ clientId: 'a', content: [{ type: 'text', text: 'hi' }] }] });
    render(<ChatView threadId={threadId} />);
    expect(screen.getByText('Working')).toBeTruthy();
    expect(screen.queryByText(/queued/)).toBeNull();
  });
});

describe('follow-scroll', () => {
  // jsdom lays nothing out, so the column's sizes are given by hand.
  function layout(el: HTMLElement, height: number) {
    Object.defineProperty(el, 'scrollHeight', { configurable: true, value: height });
    Object.defineProperty(el, 'clientHeight', { configurable: true, value: 500 });
  }
  const delta = (text: string) => act(() => notify('item/agentMessage/delta', { turnId: 'u', itemId: 'm', delta: text }));

  it('follows the stream near the end and stays put when the user scrolled up', () => {
    setChat({ turns: [turn('u', [{ id: 'm', type: 'agentMessage', text: 'start' }], { status: 'inProgress' })] });
    const { container } = render(<ChatView threadId={threadId} />);
    const column = container.querySelector('.timeline-scroll') as HTMLElement;

    layout(column, 2000);
    delta(' more');
    expect(column.scrollTop).toBe(2000);

    column.scrollTop = 2000 - 500 - 200;
    fireEvent.scroll(column);
    layout(column, 2400);
    delta(' and more');
    expect(column.scrollTop).toBe(1300);

    column.scrollTop = 2400 - 500 - 79;
    fireEvent.scroll(column);
    layout(column, 2600);
    delta(' again');
    expect(column.scrollTop).toBe(2600);
    expect(within(column).getByText('start more and more again')).toBeTruthy();
  });
});

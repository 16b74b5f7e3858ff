// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { bridge } from '../store/test_bridge';
import { MarkdownText } from './markdown_text';
import { MarkdownWarmUp, warmUpDelayMs, warmUpSample } from './warm_up';

beforeEach(() => {
  bridge.reset();
  appStore.setState(initialState());
  // A chat is open: the sample must not send its folder any lookups.
  appStore.setState({ threads: { t: { id: 't', cwd: '/work/app' } }, view: { kind: 'thread', id: 't' } });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('Markdown warm-up', () => {
  it('renders the sample once, unseen, and leaves nothing behind', async () => {
    vi.useFakeTimers();
    const { container } = render(<MarkdownWarmUp />);
    const added: Node[] = [];
    new MutationObserver((records) => records.forEach((r) => added.push(...r.addedNodes))).observe(container, {
      childList: true,
    });
    await act(async () => vi.advanceTimersByTimeAsync(warmUpDelayMs));
    await act(async () => vi.advanceTimersByTimeAsync(100));
    expect(added.length).toBe(1);
    expect((added[0] as HTMLElement).hidden).toBe(true);
    expect(container.innerHTML).toBe('');
    expect(bridge.commands()).toEqual([]);
  });

  it('holds every construct the stack renders, all rendered as Markdown', () => {
    const { container } = render(<MarkdownText text={warmUpSample} />);
    for (const selector of ['h1', 'strong', 'em', 'del', 'a', 'ul ul', 'ol', '.code-block', 'blockquote', 'table', 'input[type=checkbox]']) {
      expect(container.querySelector(selector), selector).not.toBeNull();
    }
    expect(container.querySelector('.markdown-plain')).toBeNull();
  });
});

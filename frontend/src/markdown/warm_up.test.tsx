// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { appStore } from '../store/app_store';
import { initialState } from '../store/initial';
import { bridge } from '../store/test_bridge';
import { MarkdownText } from './markdown_text';
import { MarkdownWarmUp, resetWarmUp, warmUpSample } from './warm_up';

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
  it('renders the sample once a page, unseen, and leaves nothing behind', async () => {
    resetWarmUp();
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout', 'clearTimeout'] });
    const added: Node[] = [];
    const observer = new MutationObserver((records) => records.forEach((r) => added.push(...r.addedNodes)));
    for (const round of [0, 1]) {
      const { container, unmount } = render(<MarkdownWarmUp />);
      observer.observe(container, { childList: true });
      await act(async () => vi.advanceTimersByTimeAsync(100));
      expect(container.innerHTML, `round ${round}`).toBe('');
      unmount();
    }
    expect(added.length).toBe(1);
    expect((added[0] as HTMLElement).className).toBe('markdown-warm-up');
    expect((added[0] as HTMLElement).getAttribute('aria-hidden')).toBe('true');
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

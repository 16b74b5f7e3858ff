// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { resetPage } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import { InstalledNotice, noticeLifetimeMs } from './installed_notice';
import { PluginTile } from './plugin_tile';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
beforeEach(() => resetPage({ view: { kind: 'customize', page: 'plugins' } }));

const settle = () => act(async () => undefined);

describe('InstalledNotice', () => {
  it('goes after its lifetime, counted again from a newer notice', () => {
    vi.useFakeTimers();
    render(<InstalledNotice />);
    act(() => appStore.getState().setInstalledNotice({ id: 'a', name: 'a', interface: { displayName: 'Alpha' } }));
    expect(screen.getByRole('status').textContent).toContain('Alpha installed');
    act(() => vi.advanceTimersByTime(noticeLifetimeMs - 1000));
    act(() => appStore.getState().setInstalledNotice({ id: 'b', name: 'b' }));
    act(() => vi.advanceTimersByTime(noticeLifetimeMs - 1000));
    expect(screen.getByRole('status').textContent).toContain('b installed');
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('"Try now" hands the plugin to the home composer', () => {
    render(<InstalledNotice />);
    act(() => appStore.getState().setInstalledNotice({ id: 'x@m', name: 'x', interface: { defaultPrompt: ['Go'] } }));
    fireEvent.click(screen.getByText('Try now'));
    expect(appStore.getState()).toMatchObject({
      installedNotice: null,
      pluginDraft: { name: 'x', path: 'plugin://x@m', prompt: 'Go' },
      view: { kind: 'home' },
    });
  });
});

describe('PluginTile', () => {
  it('shows the logo that is current and the letter otherwise', async () => {
    const answers: Record<string, (value: unknown) => void> = {};
    bridge.onCommand('fs_preview', ({ path }) => new Promise((resolve) => (answers[path] = resolve)));
    const plugin = (logo: string) => ({ id: 'p', name: 'probe', interface: { logo, brandColor: '#123456' } });
    const { container, rerender } = render(<PluginTile plugin={plugin('/old.png')} />);
    await settle();
    rerender(<PluginTile plugin={plugin('/new.png')} />);
    await settle();
    await act(async () => answers['/old.png']({ kind: 'image', src: 'data:old', size: 1 }));
    expect(container.querySelector('img')).toBeNull();
    expect(container.textContent).toBe('P');
    await act(async () => answers['/new.png']({ kind: 'image', src: 'data:new', size: 1 }));
    expect(container.querySelector('img')?.getAttribute('src')).toBe('data:new');
  });

  it('keeps the letter when the preview is not an image or fails', async () => {
    bridge.onCommand('fs_preview', ({ path }) => {
      if (path === '/bad.png') throw 'No such file';
      return { kind: 'binary', size: 3 };
    });
    const { container } = render(<PluginTile plugin={{ id: 'p', name: 'zed', interface: { logoDark: '/bad.png' } }} size={20} />);
    await settle();
    expect(container.textContent).toBe('Z');
    expect(appStore.getState().error).toBeNull();
  });
});

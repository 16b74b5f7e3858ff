// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { resetPage } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import type { AccountInfo } from '../store/types';
import { forgetInstallOutcome, UpdateButton, updateCheckInterval } from './update_button';
import { UsagePopover } from './usage_popover';
import { helpUrl, UserMenu } from './user_menu';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  forgetInstallOutcome();
});
beforeEach(() => resetPage({}));

const settle = () => act(async () => undefined);

const offer = {
  current: '1.10.6',
  latest: '2.0.0',
  available: true,
  notes: 'Faster.',
  url: 'https://brivane.dev/download/2.0.0',
  size: 2097152,
  canInstall: true,
  reason: null,
};

describe('the update button', () => {
  it('draws nothing until a check offers another version, and checks every 30 minutes', async () => {
    vi.useFakeTimers();
    let answer: object = { ...offer, available: false };
    bridge.onCommand('updater_check', () => answer);
    const { container } = render(<UpdateButton />);
    await settle();
    expect(container.innerHTML).toBe('');
    answer = offer;
    await act(async () => {
      vi.advanceTimersByTime(updateCheckInterval);
    });
    await settle();
    expect(screen.getByLabelText('Update to v2.0.0')).toBeTruthy();
    expect(bridge.commands().filter((c) => c.cmd === 'updater_check')).toHaveLength(2);
  });

  it('installs with progress only while installing, remembers the outcome, and relaunches', async () => {
    bridge.onCommand('updater_check', () => offer);
    let finish: (value: string) => void = () => undefined;
    bridge.onCommand('updater_install', () => new Promise((resolve) => (finish = resolve)));
    bridge.onCommand('updater_relaunch', () => {
      throw "Couldn't start the new version: Permission denied";
    });
    render(<UpdateButton />);
    await settle();
    fireEvent.click(screen.getByLabelText('Update to v2.0.0'));
    expect(screen.getByRole('alertdialog', { name: 'Update Brivane' }).textContent).toContain('You have v1.10.6. The download is 2.0 MB.');
    expect(screen.getByText('Faster.')).toBeTruthy();
    expect(appStore.getState().coveringLayers).toBe(1);
    act(() => bridge.fire('update-progress', { downloaded: 1048576, total: 2097152 }));
    expect(screen.queryByRole('progressbar')).toBeNull();

    fireEvent.click(screen.getByText('Update'));
    await settle();
    expect(screen.getByText('Updating to v2.0.0')).toBeTruthy();
    expect(screen.getByText('Downloading…')).toBeTruthy();
    act(() => bridge.fire('update-progress', { downloaded: 1048576, total: 2097152 }));
    expect(screen.getByText('Downloading 1.0 MB of 2.0 MB')).toBeTruthy();
    act(() => bridge.fire('update-progress', { downloaded: 2097152, total: 2097152 }));
    expect(screen.getByText('Installing…')).toBeTruthy();
    await act(async () => finish('installed'));
    expect(screen.getByText('Relaunch Brivane')).toBeTruthy();

    fireEvent.click(screen.getByText('Later'));
    expect(appStore.getState().coveringLayers).toBe(0);
    fireEvent.click(screen.getByLabelText('Update to v2.0.0'));
    expect(screen.getByText('Relaunch Brivane')).toBeTruthy();
    fireEvent.click(screen.getByText('Relaunch'));
    await settle();
    expect(screen.getByText('Update failed')).toBeTruthy();
    expect(screen.getByText("Couldn't start the new version: Permission denied")).toBeTruthy();
    expect(screen.getByText('Try again')).toBeTruthy();
    expect(screen.getByText('Download')).toBeTruthy();
  });

  it('sends the user to the download outside an AppImage', async () => {
    const reason = 'Only the AppImage can update itself. Download the new version instead.';
    bridge.onCommand('updater_check', () => ({ ...offer, canInstall: false, reason }));
    bridge.onCommand('plugin:opener|open_url', () => null);
    render(<UpdateButton />);
    await settle();
    fireEvent.click(screen.getByLabelText('Update to v2.0.0'));
    expect(screen.getByText(reason)).toBeTruthy();
    expect(screen.queryByText('Update')).toBeNull();
    fireEvent.click(screen.getByText('Download'));
    await settle();
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(bridge.commands().find((c) => c.cmd === 'plugin:opener|open_url')?.args).toEqual({ url: offer.url });
  });

  it('shows the failed state with its buttons', async () => {
    bridge.onCommand('updater_check', () => ({ ...offer, url: null }));
    bridge.onCommand('updater_install', () => {
      throw 'The download link isn\'t https.';
    });
    render(<UpdateButton />);
    await settle();
    fireEvent.click(screen.getByLabelText('Update to v2.0.0'));
    fireEvent.click(screen.getByText('Update'));
    await settle();
    expect(screen.getByText("The download link isn't https.")).toBeTruthy();
    expect(screen.queryByText('Download')).toBeNull();
    expect(screen.getByText('Close')).toBeTruthy();
    expect(screen.getByText('Try again')).toBeTruthy();
  });
});

const account: AccountInfo = {
  token: 'valid',
  name: 'Ada Lovelace',
  email: 'ada@example.com',
  plan: 'Pro',
  cliAccess: true,
  paymentFailed: false,
  billingUrl: 'http://127.0.0.1:9/billing',
  quota: { unit: 'usd_cents', limit: 1000, used: 950, remaining: 50, resetAt: null },
};

describe('the usage popover', () => {
  it('is absent without a quota, refreshes on opening, and lists the figures', async () => {
    appStore.setState({ account: { ...account, quota: null } });
    const { container, rerender } = render(<UsagePopover />);
    expect(container.innerHTML).toBe('');
    bridge.onCommand('account_info', () => account);
    appStore.setState({ account });
    rerender(<UsagePopover />);
    const trigger = screen.getByLabelText('Usage, 5% left');
    expect(container.querySelector('.usage-arc.low')).toBeTruthy();
    fireEvent.click(trigger);
    await settle();
    expect(bridge.commands().some((c) => c.cmd === 'account_info')).toBe(true);
    const menu = screen.getByRole('menu');
    expect(menu.textContent).toContain('Usage source: Your Pro plan');
    expect(menu.textContent).toContain('Remaining$0.50');
    expect(menu.textContent).toContain('Limit$10.00');
    expect(menu.textContent).not.toContain('Resets');
  });
});

describe('the account menu', () => {
  it.each([
    ['valid', ['Hide pet', 'Settings', 'Help', 'Log out'], true],
    ['missing', ['Hide pet', 'Settings', 'Help'], false],
  ] as const)('with the token %s', (token, items, head) => {
    appStore.setState({ account: { ...account, token } });
    render(<UserMenu />);
    expect(screen.getByLabelText('Account menu').textContent).toBe('AL');
    fireEvent.click(screen.getByLabelText('Account menu'));
    const labels = screen.getAllByRole('menuitem').map((item) => item.querySelector('.menu-item-label')?.textContent);
    expect(labels).toEqual(items);
    expect(document.querySelector('.user-menu-head') !== null).toBe(head);
  });

  it('toggles the pet, opens Settings and Help, and asks before logging out', async () => {
    appStore.setState({ account });
    bridge.onCommand('plugin:opener|open_url', () => null);
    render(<UserMenu />);
    const pick = (label: string) => {
      fireEvent.click(screen.getByLabelText('Account menu'));
      fireEvent.click(screen.getByText(label));
    };
    const visible = appStore.getState().pet.visible;
    pick(visible ? 'Hide pet' : 'Show pet');
    expect(appStore.getState().pet.visible).toBe(!visible);
    pick('Settings');
    expect(appStore.getState().view).toEqual({ kind: 'settings' });
    pick('Help');
    await settle();
    expect(bridge.commands().find((c) => c.cmd === 'plugin:opener|open_url')?.args).toEqual({ url: helpUrl });
    pick('Log out');
    expect(appStore.getState().confirmingLogout).toBe(true);
  });
});

// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('./test_bridge')).nativeModule);

import { ErrorAlert } from '../shell/error_alert';
import { LogoutDialog } from '../shell/logout_dialog';
import { StartupGate } from '../shell/startup_gate';
import { MenuButton, MenuItem } from '../widgets';
import { appStore } from './app_store';
import { initialState } from './initial';

const count = () => appStore.getState().coveringLayers;
const ready = { state: 'ready', binary: '/b', home: '/h', userAgent: 'u' } as const;

beforeEach(() => appStore.setState(initialState()));
afterEach(cleanup);

it('counts the gate, a dialog, an open menu and the error alert while each is shown', () => {
  appStore.setState({ server: ready, authenticated: true });
  const { unmount } = render(
    <>
      <StartupGate />
      <ErrorAlert />
      <MenuButton trigger="More" label="More">
        <MenuItem label="One" />
      </MenuButton>
    </>,
  );
  expect(count()).toBe(0);
  act(() => appStore.setState({ server: { state: 'starting' } }));
  expect(count()).toBe(1);
  act(() => appStore.setState({ error: 'boom' }));
  expect(count()).toBe(2);
  fireEvent.click(screen.getByRole('button', { name: 'More' }));
  expect(count()).toBe(3);
  fireEvent.click(screen.getByRole('menuitem', { name: 'One' }));
  expect(count()).toBe(2);
  act(() => appStore.setState({ server: ready, error: null }));
  expect(count()).toBe(0);
  const dialog = render(<LogoutDialog />);
  expect(count()).toBe(1);
  dialog.unmount();
  unmount();
  expect(count()).toBe(0);
});

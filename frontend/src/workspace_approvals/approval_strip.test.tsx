// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { resetPage } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import type { Approval } from '../store/types';
import { ApprovalStrip } from './approval_strip';

afterEach(cleanup);
beforeEach(() => resetPage());

const approval = (id: string, title = `Run in terminal ${id}`): Approval => ({
  id,
  title,
  detail: `echo ${id}`,
  sessionLabel: 'Allow terminal commands this session',
});
const settle = () => act(async () => undefined);
const cards = () => screen.queryAllByRole('alertdialog');

describe('ApprovalStrip', () => {
  it('shows nothing without approvals', () => {
    const { container } = render(<ApprovalStrip />);
    expect(container.innerHTML).toBe('');
  });

  it('shows one card per approval in arrival order', () => {
    appStore.setState({ workspaceApprovals: [approval('1'), approval('2', 'Open this page')] });
    render(<ApprovalStrip />);
    expect(cards().map((c) => c.getAttribute('aria-label'))).toEqual(['Run in terminal 1', 'Open this page']);
    const first = within(cards()[0]);
    expect(first.getByText('Brivane wants to: Run in terminal 1')).toBeTruthy();
    expect(first.getByText('echo 1')).toBeTruthy();
    expect(first.getAllByRole('button').map((b) => b.textContent)).toEqual([
      'Allow once',
      'Allow terminal commands this session',
      'Deny',
    ]);
  });

  it.each([
    ['Allow once', 'once'],
    ['Allow terminal commands this session', 'session'],
    ['Deny', 'deny'],
  ])('%s answers %s and keeps the card until it is closed', async (label, decision) => {
    bridge.onCommand('workspace_decide', () => null);
    appStore.setState({ workspaceApprovals: [approval('a'), approval('b')] });
    render(<ApprovalStrip />);
    fireEvent.click(within(cards()[1]).getByRole('button', { name: label }));
    await settle();
    expect(bridge.commands()).toEqual([{ cmd: 'workspace_decide', args: { id: 'b', decision } }]);
    expect(cards()).toHaveLength(2);

    act(() => appStore.setState((s) => ({ workspaceApprovals: s.workspaceApprovals.filter((a) => a.id !== 'b') })));
    expect(cards().map((c) => c.getAttribute('aria-label'))).toEqual(['Run in terminal a']);
  });

  it('reports a failed answer', async () => {
    bridge.onCommand('workspace_decide', () => {
      throw "invalid args `decision` for command `workspace_decide`: unknown variant";
    });
    appStore.setState({ workspaceApprovals: [approval('a')] });
    render(<ApprovalStrip />);
    fireEvent.click(screen.getByRole('button', { name: 'Deny' }));
    await settle();
    expect(appStore.getState().error).toBe('invalid args `decision` for command `workspace_decide`: unknown variant');
    expect(cards()).toHaveLength(1);
  });
});

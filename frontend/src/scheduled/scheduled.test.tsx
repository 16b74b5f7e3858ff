// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { resetPage } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import type { AutomationView } from '../store/types';
import { ScheduledScreen } from './scheduled_screen';

afterEach(cleanup);
beforeEach(() => resetPage({ view: { kind: 'scheduled' } }));

const settle = () => act(async () => undefined);

function view(extra: Partial<AutomationView> = {}): AutomationView {
  return {
    version: 1,
    id: 'a1',
    kind: 'cron',
    name: 'Audit',
    prompt: 'Check it',
    status: 'ACTIVE',
    rrule: 'FREQ=DAILY;BYHOUR=9;BYMINUTE=0',
    model: 'retired-model',
    reasoning_effort: 'high',
    access: 'workspace-write',
    cwds: ['/srv/app'],
    created_at: 1,
    updated_at: 1,
    nextRunAt: null,
    runs: [],
    ...extra,
  };
}

const value = (label: string) => (screen.getByLabelText(label) as HTMLInputElement).value;

describe('the editor', () => {
  it('keeps a model the harness no longer lists and resets an effort the next model lacks', () => {
    appStore.setState({ automations: [view()] });
    render(<ScheduledScreen />);
    fireEvent.click(screen.getByText('Edit'));
    expect(value('Model')).toBe('retired-model');
    expect(value('Effort')).toBe('high');
    fireEvent.change(screen.getByLabelText('Model'), { target: { value: 'kimi-k3.1' } });
    expect(value('Effort')).toBe('high');
    fireEvent.change(screen.getByLabelText('Model'), { target: { value: 'gpt-5' } });
    expect(value('Effort')).toBe('high');
    fireEvent.change(screen.getByLabelText('Effort'), { target: { value: 'minimal' } });
    fireEvent.change(screen.getByLabelText('Model'), { target: { value: 'kimi-k3.1' } });
    expect(value('Effort')).toBe('');
  });

  it('shows a save error in place, stays open on Escape, and closes after a save', async () => {
    let refuse = true;
    bridge.onCommand('automation_save', () => {
      if (refuse) throw 'rule needs a FREQ';
      return {};
    });
    render(<ScheduledScreen />);
    fireEvent.click(screen.getByText('New schedule'));
    const dialog = screen.getByRole('dialog', { name: 'New schedule' });
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Nightly' } });
    fireEvent.change(screen.getByLabelText('Prompt'), { target: { value: 'Go' } });
    fireEvent.submit(dialog);
    expect(screen.getByText('Create schedule')).toHaveProperty('disabled', true);
    await settle();
    expect(screen.getByText('rule needs a FREQ')).toBeTruthy();
    expect(screen.getByText('Create schedule')).toHaveProperty('disabled', false);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.click(dialog.parentElement!);
    expect(screen.queryByRole('dialog')).not.toBeNull();
    expect(appStore.getState().coveringLayers).toBe(1);

    refuse = false;
    fireEvent.submit(dialog);
    await settle();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(appStore.getState().coveringLayers).toBe(0);
    expect(bridge.commands().map((c) => c.args.automation?.rrule)).toEqual([
      'FREQ=DAILY;BYHOUR=9;BYMINUTE=0',
      'FREQ=DAILY;BYHOUR=9;BYMINUTE=0',
    ]);
    expect(bridge.commands()[0].args.automation).toMatchObject({ name: 'Nightly', prompt: 'Go', model: 'gpt-5', reasoning_effort: 'medium', cwds: [] });
  });
});

describe('the card', () => {
  it('reports failures of its actions and never patches the list', async () => {
    bridge.onCommand('automation_run_now', () => {
      throw 'the Brivane harness is not running';
    });
    appStore.setState({ automations: [view({ status: 'PAUSED' })] });
    render(<ScheduledScreen />);
    expect(screen.getByText('Paused')).toBeTruthy();
    fireEvent.click(screen.getByText('Run now'));
    await settle();
    expect(appStore.getState().error).toBe('the Brivane harness is not running');
    expect(appStore.getState().automations[0].runs).toEqual([]);
  });

  it('disables "Run now" while a run is under way and counts the runs', () => {
    const run = { id: 'r', threadId: 't', trigger: 'manual' as const, status: 'running' as const, startedAt: 1, finishedAt: null, error: null };
    appStore.setState({ automations: [view({ runs: [run] })] });
    render(<ScheduledScreen />);
    expect(screen.getByText('Running').closest('button')).toHaveProperty('disabled', true);
    expect(screen.getByText('No upcoming run')).toBeTruthy();
    fireEvent.click(screen.getByText('1 run'));
    expect(screen.getByText('Hide runs')).toBeTruthy();
  });
});

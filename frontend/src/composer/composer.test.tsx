// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { listedModels, resetPage, setChat, threadId, turn } from '../chat/test_chat';
import { skillPath } from '../harness/test_harness';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import { Composer } from './composer';

afterEach(cleanup);
beforeEach(() => resetPage());

const box = () => screen.getByLabelText('Message') as HTMLTextAreaElement;
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
const key = (k: string, extra: Record<string, unknown> = {}) => fireEvent.keyDown(box(), { key: k, ...extra });
const settle = () => act(async () => undefined);
const suggestions = () => screen.queryAllByRole('option').map((o) => o.querySelector('.menu-item-label')?.textContent);
const running = () => setChat({ turns: [turn('u', [], { status: 'inProgress' })] });

// null mounts the home screen's composer.
function mount(id: string | null = threadId) {
  return render(<Composer threadId={id ?? undefined} />);
}

describe('submitting', () => {
  it('sends the trimmed text on Enter and clears the box', async () => {
    mount();
    expect(document.activeElement).toBe(box());
    type('  hello there \n');
    key('Enter');
    expect(box().value).toBe('');
    await settle();
    expect(bridge.paramsOf('turn/start')[0]).toMatchObject({ threadId, input: [{ type: 'text', text: 'hello there' }] });
  });

  it('keeps Shift+Enter for a new line and ignores Enter while an input method composes', async () => {
    mount();
    type('かな');
    expect(key('Enter', { shiftKey: true })).toBe(true);
    fireEvent.compositionStart(box());
    key('Enter', { isComposing: true, keyCode: 229 });
    key('Enter');
    fireEvent.compositionEnd(box());
    await settle();
    expect(bridge.methods()).toEqual([]);
    key('Enter');
    await settle();
    expect(bridge.paramsOf('turn/start')[0].input).toEqual([{ type: 'text', text: 'かな' }]);
  });

  it('puts the text back and reports a failed send', async () => {
    bridge.onRpc('turn/start', () => {
      throw 'model overloaded';
    });
    mount();
    type(' try this ');
    key('Enter');
    await settle();
    expect(box().value).toBe('try this');
    expect(appStore.getState().error).toBe('model overloaded');
  });

  it('sends "/computer" as a message, which fails while computer use is off', async () => {
    mount();
    type('/co');
    expect(suggestions()).toEqual(['/compact']);
    type('/computer open Notepad');
    key('Enter');
    await settle();
    expect(appStore.getState().error).toBe('Error: Turn on computer use in Settings first.');
    expect(box().value).toBe('/computer open Notepad');
    expect(bridge.methods()).toEqual([]);
  });

  it('sends an unknown command and words after /new to the agent', async () => {
    mount();
    type('/new plan the trip');
    key('Enter');
    await settle();
    expect(bridge.paramsOf('turn/start')[0].input).toEqual([{ type: 'text', text: '/new plan the trip' }]);
    expect(appStore.getState().view).toEqual({ kind: 'thread', id: threadId });
  });

  it('starts a new chat from the home screen with the plugin draft as a mention', async () => {
    appStore.setState({ view: { kind: 'home' }, project: '/home/u/proj', pluginDraft: { name: 'Figma', path: '/plugins/figma', prompt: 'Draw a logo' } });
    mount(null);
    expect(box().value).toBe('Draw a logo');
    expect(box().placeholder).toBe('Ask Figma');
    expect(screen.getByRole('button', { name: 'Remove Figma' })).toBeTruthy();
    key('Enter');
    await settle();
    await settle();
    expect(bridge.methods()).toEqual(['thread/start', 'turn/start']);
    expect(bridge.paramsOf('turn/start')[0].input).toEqual([
      { type: 'text', text: 'Draw a logo' },
      { type: 'mention', name: 'Figma', path: '/plugins/figma' },
    ]);
    expect(appStore.getState().pluginDraft).toBeNull();
  });
});

describe('slash commands in the box', () => {
  it('picks /rename with Enter, then fails without a name and keeps the text', async () => {
    mount();
    type('/rena');
    key('Enter');
    expect(box().value).toBe('/rename ');
    expect(suggestions()).toEqual([]);
    key('Enter');
    await settle();
    expect(appStore.getState().error).toBe('Error: Say what to call it, like /rename Trip plan.');
    expect(box().value).toBe('/rename ');
  });

  it('moves through suggestions with wrap-around and picks an option with Tab', async () => {
    mount();
    type('/permissions ');
    expect(suggestions()).toEqual(['Read only', 'Workspace', 'Full access']);
    const active = () => screen.getAllByRole('option').findIndex((o) => o.getAttribute('aria-selected') === 'true');
    expect(active()).toBe(0);
    key('ArrowUp');
    expect(active()).toBe(2);
    key('ArrowDown');
    expect(active()).toBe(0);
    key('ArrowDown');
    key('Tab');
    await settle();
    expect(appStore.getState().access).toBe('workspace-write');
    expect(box().value).toBe('');
    type('/permissions full access');
    key('Enter', { isComposing: true });
    expect(appStore.getState().access).toBe('workspace-write');
  });

  it('runs a typed command with its option and reports an unknown one', async () => {
    mount();
    type('/permissions full access');
    fireEvent.keyDown(box(), { key: 'Escape' });
    key('Enter');
    await settle();
    expect(appStore.getState().access).toBe('danger-full-access');
    type('/effort extreme');
    key('Escape');
    key('Enter');
    await settle();
    expect(appStore.getState().error).toBe("Error: There's no effort called extreme.");
    expect(box().value).toBe('/effort extreme');
  });

  it('picks a row with the pointer without taking the focus', async () => {
    mount();
    type('/model ');
    const kimi = screen.getByRole('option', { name: /Kimi/ });
    expect(fireEvent.mouseDown(kimi)).toBe(false);
    fireEvent.mouseEnter(kimi);
    expect(kimi.getAttribute('aria-selected')).toBe('true');
    fireEvent.click(kimi);
    await settle();
    expect(appStore.getState()).toMatchObject({ model: 'kimi-k3.1', effort: 'high' });
  });

  it('hides suggestions with Escape without stopping the run; Escape again stops it', async () => {
    running();
    mount();
    type('/s');
    expect(suggestions()[0]).toBe('/stop');
    key('Escape');
    expect(suggestions()).toEqual([]);
    await settle();
    expect(bridge.methods()).toEqual([]);
    key('Escape');
    await settle();
    expect(bridge.rpc()).toEqual([['turn/interrupt', { threadId, turnId: 'u' }]]);
    type('/s ');
    type('/s');
    expect(suggestions()[0]).toBe('/stop');
  });
});

describe('the bar', () => {
  it('offers stop while a turn runs and the box is blank', async () => {
    running();
    mount();
    expect(box().placeholder).toBe('Steer the current run');
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    await settle();
    expect(bridge.methods()).toEqual(['turn/interrupt']);
    type('  ');
    expect(screen.getByRole('button', { name: 'Stop' })).toBeTruthy();
    type(' x');
    expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await settle();
    expect(bridge.paramsOf('turn/steer')[0]).toMatchObject({ input: [{ type: 'text', text: 'x' }], expectedTurnId: 'u' });
  });

  it('attaches images only for models that see them', async () => {
    mount();
    const attach = screen.getByRole('button', { name: 'Attach images' }) as HTMLButtonElement;
    expect([attach.disabled, attach.title]).toEqual([true, 'This model does not accept images']);
    expect((screen.getByRole('button', { name: 'Send' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    appStore.setState({ model: 'kimi-k3.1' });
    bridge.onCommand('plugin:dialog|open', () => ['/p/a.png', '/p/b.jpg']);
    mount();
    const enabled = screen.getByRole('button', { name: 'Attach images' }) as HTMLButtonElement;
    expect([enabled.disabled, enabled.title]).toEqual([false, 'Attach images']);
    await act(async () => fireEvent.click(enabled));
    expect(bridge.commands()[0]).toEqual({
      cmd: 'plugin:dialog|open',
      args: { multiple: true, title: 'Attach images', filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }] },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Remove a.png' }));
    expect(screen.queryByRole('button', { name: 'Remove a.png' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Send' }));
    await settle();
    expect(bridge.paramsOf('turn/start')[0].input).toEqual([{ type: 'localImage', path: '/p/b.jpg' }]);
    expect(screen.queryByRole('button', { name: 'Remove b.jpg' })).toBeNull();
  });

  it('switches access mode, model and effort from the menus', () => {
    mount();
    fireEvent.click(screen.getByRole('button', { name: 'Access mode' }));
    fireEvent.click(screen.getByRole('menuitem', { name: /Full access/ }));
    expect(appStore.getState().access).toBe('danger-full-access');
    expect(screen.getByRole('button', { name: 'Access mode' }).className).toContain('danger');

    fireEvent.click(screen.getByRole('button', { name: 'Model' }));
    expect(screen.getAllByRole('menuitem').map((m) => m.textContent)).toEqual([
      'GPT-5✓',
      'Kimi K3.1',
      'Minimal effort',
      'Medium effort✓',
      'High effort',
    ]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'High effort' }));
    expect(appStore.getState().effort).toBe('high');
    fireEvent.click(screen.getByRole('button', { name: 'Model' }));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Kimi K3.1' }));
    expect(appStore.getState()).toMatchObject({ model: 'kimi-k3.1', effort: 'high' });
    expect(listedModels).toHaveLength(2);
  });
});

describe('the context line', () => {
  it('names the folder, or "No project" for the folder of chats outside one', () => {
    mount();
    expect(screen.getByTitle('/home/u/proj').textContent).toBe('proj');
    expect(screen.getByText('This computer')).toBeTruthy();
    cleanup();
    appStore.setState({ noProjectDir: '/home/u/proj/' });
    mount();
    expect(screen.getByTitle('/home/u/proj').textContent).toBe('No project');
  });

  it('shows how full the context is', () => {
    setChat({ usage: { modelContextWindow: 200000, last: { totalTokens: 50999 }, total: { totalTokens: 1234567 } } });
    mount();
    const meter = screen.getByText('25% context');
    expect(meter.title).toBe(`${(1234567).toLocaleString()} tokens total`);
    cleanup();
    setChat({ usage: { modelContextWindow: 1000, last: { totalTokens: 5000 }, total: { totalTokens: 5000 } } });
    mount();
    expect(screen.getByText('100% context')).toBeTruthy();
  });

  it('chooses the project on the home screen', async () => {
    appStore.setState({ view: { kind: 'home' }, project: '/w/alpha', projects: ['/w/alpha', '/w/beta'] });
    bridge.onCommand('plugin:dialog|open', () => '/w/gamma');
    mount(null);
    const chooser = () => screen.getByRole('button', { name: 'Choose project' });
    expect(chooser().textContent).toBe('alpha');
    fireEvent.click(chooser());
    fireEvent.click(screen.getByRole('menuitem', { name: /beta/ }));
    expect(appStore.getState().project).toBe('/w/beta');
    fireEvent.click(chooser());
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Choose folder…' })));
    expect(bridge.commands()[0].args).toEqual({ directory: true, title: 'Choose a project folder' });
    expect(appStore.getState().projects.slice(0, 2)).toEqual(['/w/gamma', '/w/beta']);
    fireEvent.click(chooser());
    fireEvent.click(screen.getByRole('menuitem', { name: /Don't work in a project/ }));
    expect(chooser().textContent).toBe('No project');
  });
});

describe('typing position', () => {
  it('tells the pet where the user types and clears it after a pause', () => {
    vi.useFakeTimers();
    try {
      mount();
      type('h');
      expect(appStore.getState().typingAtX).not.toBeNull();
      act(() => vi.advanceTimersByTime(1499));
      type('hi');
      act(() => vi.advanceTimersByTime(1499));
      expect(appStore.getState().typingAtX).not.toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(appStore.getState().typingAtX).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('computer use', () => {
  it('suggests /computer when it is on', () => {
    appStore.setState({ computerSkill: skillPath });
    mount();
    type('/comp');
    expect(suggestions()).toEqual(['/compact', '/computer']);
  });
});

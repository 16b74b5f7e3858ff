// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { resetPage } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import { ComputerPage } from './computer_page';
import { DefaultsPage } from './defaults_page';
import { McpServersPage } from './mcp_page';
import { ScreenControlBlock } from './screen_control_block';
import { SettingsScreen } from './settings_screen';

afterEach(cleanup);
beforeEach(() => resetPage({ view: { kind: 'settings' } }));

const settle = () => act(async () => undefined);
const models = [
  { id: 'gpt-5', displayName: 'GPT-5', supportedReasoningEfforts: [{ reasoningEffort: 'low' }, { reasoningEffort: 'high' }], defaultReasoningEffort: 'low' },
  { id: 'kimi-k3.1', displayName: 'Kimi', inputModalities: ['text', 'image'] },
];

describe('the screen', () => {
  it('lists the ten pages and starts at Account', () => {
    render(<SettingsScreen />);
    const pages = screen.getAllByRole('button').filter((b) => b.className.startsWith('settings-page-btn'));
    expect(pages.map((b) => b.textContent)).toEqual([
      'Account',
      'Usage & billing',
      'Pet',
      'Model defaults',
      'MCP servers',
      'Terminal, browser & files',
      'Computer use',
      'Archived chats',
      'Keyboard shortcuts',
      'Harness',
    ]);
    expect(screen.getByText('Account', { selector: '[aria-current="page"]' })).toBeTruthy();
    fireEvent.click(screen.getByText('Keyboard shortcuts'));
    expect(screen.getByRole('heading', { name: 'Keyboard shortcuts' })).toBeTruthy();
    expect(screen.getByText('Ctrl+`')).toBeTruthy();
  });
});

describe('model defaults', () => {
  it('shows "Saved." only after the write succeeded, and reports a failure', async () => {
    appStore.setState({ models, model: 'gpt-5', effort: 'low' });
    let release: () => void = () => undefined;
    bridge.onRpc('config/batchWrite', () => new Promise<void>((resolve) => (release = resolve)));
    render(<DefaultsPage />);
    fireEvent.change(screen.getByLabelText('Default effort'), { target: { value: 'high' } });
    await settle();
    expect(screen.queryByText('Saved.')).toBeNull();
    expect(bridge.paramsOf('config/batchWrite')[0]).toEqual({
      edits: [
        { keyPath: 'model', value: 'gpt-5', mergeStrategy: 'replace' },
        { keyPath: 'model_reasoning_effort', value: 'high', mergeStrategy: 'replace' },
      ],
      reloadUserConfig: true,
    });
    await act(async () => release());
    expect(screen.getByText('Saved.')).toBeTruthy();
    expect(appStore.getState().effort).toBe('high');
    expect(bridge.methods()).not.toContain('config/mcpServer/reload');

    bridge.onRpc('config/batchWrite', () => {
      throw 'disk full';
    });
    fireEvent.change(screen.getByLabelText('Default model'), { target: { value: 'kimi-k3.1' } });
    await settle();
    expect(screen.queryByText('Saved.')).toBeNull();
    expect(appStore.getState().error).toContain('disk full');
  });
  // The current model as the choice shows it, by the id or model name the store holds.
  it.each([
    { name: 'listed', model: 'gpt-5', shown: 'GPT-5' },
    { name: 'listed under its model name', model: 'kimi-latest', shown: 'Kimi' },
    { name: 'not listed', model: 'o9-preview', shown: 'o9-preview' },
    { name: 'none', model: null, shown: '' },
  ])('shows the current model: $name', ({ model, shown }) => {
    appStore.setState({ models: [models[0], { ...models[1], model: 'kimi-latest' }], model });
    render(<DefaultsPage />);
    expect((screen.getByLabelText('Default model') as HTMLSelectElement).selectedOptions[0]?.textContent).toBe(shown);
  });

  it('shows "Saved." only when the save started last succeeded', async () => {
    appStore.setState({ models, model: 'gpt-5', effort: 'low' });
    const answers: { resolve: () => void; reject: (error: string) => void }[] = [];
    bridge.onRpc('config/batchWrite', () => new Promise<void>((resolve, reject) => answers.push({ resolve, reject })));
    render(<DefaultsPage />);
    fireEvent.change(screen.getByLabelText('Default effort'), { target: { value: 'high' } });
    fireEvent.change(screen.getByLabelText('Default model'), { target: { value: 'kimi-k3.1' } });
    await settle();
    expect(answers.length).toBe(2);
    await act(async () => answers[1].reject('disk full'));
    await act(async () => answers[0].resolve());
    expect(screen.queryByText('Saved.')).toBeNull();
    expect(appStore.getState().error).toContain('disk full');
  });
});

describe('computer use', () => {
  const info = { exe: '/opt/brivane', flag: '--computer-use-mcp', supported: true, reason: null, portal: false, permissions: false, env: ['BRIVANE_DESKTOP_SESSION'] };
  let entry: object | null = null;
  beforeEach(() => {
    entry = null;
    appStore.setState({ models, model: 'gpt-5' });
    bridge.onCommand('computer_use_info', () => info);
    bridge.onCommand('computer_use_skill', () => '/home/u/.brivane/skills/computer-use/SKILL.md');
    bridge.onRpc('config/read', () => ({ config: { mcp_servers: entry ? { computer: entry } : {} } }));
    bridge.onRpc('config/batchWrite', (params) => {
      entry = (params as { edits: { value: object | null }[] }).edits[0].value;
      return {};
    });
    bridge.onRpc('config/mcpServer/reload', () => ({}));
  });

  const order = () =>
    bridge.calls
      .filter((c) => c.cmd === 'computer_use_skill' || (c.cmd === 'rpc' && c.args.method === 'config/batchWrite'))
      .map((c) => (c.cmd === 'rpc' ? `write ${c.args.params.edits[0].value === null ? 'null' : 'entry'}` : `skill ${c.args.install}`));

  it('asks before turning on, installs the skill before the entry, and removes the entry before the skill', async () => {
    render(<ComputerPage />);
    await settle();
    const box = screen.getByLabelText('Enable computer use', { selector: 'input' }) as HTMLInputElement;
    expect(box.checked).toBe(false);
    fireEvent.click(box);
    expect(screen.getByRole('alertdialog', { name: 'Enable computer use' })).toBeTruthy();
    bridge.calls = [];
    fireEvent.click(screen.getByText('Enable'));
    await settle();
    await settle();
    expect(order().slice(0, 2)).toEqual(['skill true', 'write entry']);
    expect((screen.getByLabelText('Enable computer use', { selector: 'input' }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText('Approval mode') as HTMLSelectElement).value).toBe('ask');
    expect(screen.getByText('Kimi (used for /computer only)')).toBeTruthy();

    fireEvent.change(screen.getByLabelText('Approval mode'), { target: { value: 'auto' } });
    await settle();
    await settle();
    expect(screen.getByText('Brivane will click and type with no confirmation. Watch it while it runs.')).toBeTruthy();

    bridge.calls = [];
    fireEvent.click(screen.getByLabelText('Enable computer use', { selector: 'input' }));
    await settle();
    await settle();
    expect(order()).toEqual(['write null', 'skill false']);
  });

  it('keeps an entry it read when bringing it up to date fails, and reports the failure', async () => {
    entry = { command: '/opt/brivane', args: ['--computer-use-mcp'], tools: { click: { approval_mode: 'approve' } } };
    bridge.onCommand('computer_use_skill', () => {
      throw 'The skill folder is read-only.';
    });
    render(<ComputerPage />);
    await settle();
    await settle();
    expect((screen.getByLabelText('Enable computer use', { selector: 'input' }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByLabelText('Approval mode') as HTMLSelectElement).value).toBe('auto');
    expect(appStore.getState().error).toContain('The skill folder is read-only.');
  });

  it('says why it is not available', async () => {
    bridge.onCommand('computer_use_info', () => ({ ...info, supported: false, reason: null }));
    render(<ComputerPage />);
    await settle();
    expect(screen.getByText("Computer use isn't available on this computer.")).toBeTruthy();
  });

  it('disables turning on until the portal allows it, and shows a failed status in place', async () => {
    bridge.onCommand('computer_use_info', () => ({ ...info, portal: true }));
    bridge.onCommand('computer_portal_status', () => ({ available: true, allowed: false, install: null, reason: null }));
    render(<ComputerPage />);
    await settle();
    expect((screen.getByLabelText('Enable computer use', { selector: 'input' }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText('Not allowed yet')).toBeTruthy();
    expect(screen.getByText('Click the screen-sharing icon in the top bar and choose Stop. Actions are refused for 30 seconds after.')).toBeTruthy();
    cleanup();
    bridge.onCommand('computer_portal_status', () => {
      throw 'The desktop portal is not running.';
    });
    render(<ComputerPage />);
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('The desktop portal is not running.');
  });
});

describe('the screen-control block', () => {
  it('runs one action at a time and reads the status again after it', async () => {
    let finish: (value?: unknown) => void = () => undefined;
    bridge.onCommand('computer_portal_allow', () => new Promise((_resolve, reject) => (finish = reject)));
    const reread = vi.fn(async () => undefined);
    render(<ScreenControlBlock status={{ available: true, allowed: false, install: null, reason: null }} reread={reread} />);
    fireEvent.click(screen.getByText('Allow screen control'));
    await settle();
    expect(screen.getByText('Waiting for the system dialog…')).toBeTruthy();
    expect((screen.getByText('Waiting for the system dialog…') as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('No dialog? It may be behind this window. Close it to cancel, then click Ask again.')).toBeTruthy();
    await act(async () => finish('Screen control was not allowed.'));
    await settle();
    expect(screen.getByText('Ask again')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('Screen control was not allowed.');
    expect(reread).toHaveBeenCalledTimes(1);
  });

  it('offers the install with its packages', async () => {
    bridge.onCommand('computer_portal_install', () => {
      throw 'The install was cancelled.';
    });
    const reread = vi.fn(async () => undefined);
    render(
      <ScreenControlBlock
        status={{ available: false, allowed: false, install: 'xdg-desktop-portal gstreamer1.0-pipewire', reason: 'Screen capture needs the desktop portal.' }}
        reread={reread}
      />,
    );
    expect(screen.getByText('xdg-desktop-portal gstreamer1.0-pipewire')).toBeTruthy();
    fireEvent.click(screen.getByText('Install'));
    await settle();
    await settle();
    expect(screen.getByText('Try installing again')).toBeTruthy();
    expect(screen.getByRole('alert').textContent).toBe('The install was cancelled.');
  });
});

describe('MCP servers', () => {
  it('lists configured servers without "computer", the built-in ones, and a read-only dotted name', async () => {
    bridge.onRpc('config/read', () => ({
      config: { mcp_servers: { computer: { command: 'x' }, zeta: { url: 'https://z/mcp' }, alpha: { command: 'npx', args: ['-y', 'a'], enabled: false }, 'a.b': { command: 'c' } } },
    }));
    bridge.onRpc('mcpServerStatus/list', () => ({ data: [{ name: 'zeta', authStatus: 'notLoggedIn' }, { name: 'docs', tools: { a: {}, b: {} } }, { name: 'computer', tools: {} }] }));
    render(<McpServersPage />);
    await settle();
    const names = [...document.querySelectorAll('.settings-server-name')].map((e) => e.textContent);
    expect(names).toEqual(['a.b', 'alpha', 'zeta', 'docs']);
    expect(screen.getByText('Edit this server in config.toml.')).toBeTruthy();
    expect(screen.queryByLabelText('Enable a.b')).toBeNull();
    expect(screen.getByText('npx -y a')).toBeTruthy();
    expect(screen.getByText('Needs sign-in')).toBeTruthy();
    expect(screen.getByText('2 tools')).toBeTruthy();
    expect(bridge.paramsOf('mcpServerStatus/list')).toEqual([{ detail: 'toolsAndAuthOnly' }]);
  });

  it('shows configured servers as not connected when the status list fails', async () => {
    bridge.onRpc('config/read', () => ({ config: { mcp_servers: { alpha: { command: 'npx' } } } }));
    bridge.onRpc('mcpServerStatus/list', () => {
      throw 'no';
    });
    render(<McpServersPage />);
    await settle();
    expect(screen.getByText('Not connected')).toBeTruthy();
  });

  it('refuses a name already configured and pastes several servers', async () => {
    bridge.onRpc('config/read', () => ({ config: { mcp_servers: { alpha: { command: 'npx' } } } }));
    bridge.onRpc('mcpServerStatus/list', () => ({ data: [] }));
    render(<McpServersPage />);
    await settle();
    fireEvent.click(screen.getByText('Add server'));
    expect(screen.getByRole('dialog', { name: 'Add MCP server' })).toBeTruthy();
    fireEvent.click(screen.getByText('Paste JSON from another app'));
    fireEvent.change(screen.getByLabelText('Server JSON'), {
      target: { value: JSON.stringify({ mcpServers: { alpha: { command: 'a' }, b: { command: 'b' }, c: { url: 'http://c' } } }) },
    });
    fireEvent.click(screen.getByText('Use this JSON'));
    expect(screen.getByRole('alert').textContent).toBe('Found 3 servers; add the others one at a time.');
    fireEvent.click(screen.getByText('Add server', { selector: 'button[type="submit"]' }));
    await settle();
    expect(screen.getByRole('alert').textContent).toBe('A server called alpha already exists.');
    expect(bridge.methods()).not.toContain('config/batchWrite');
  });
});

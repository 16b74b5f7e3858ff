// Default answers of a ready harness and its native commands for the
// harness-client tests; each test overrides what it examines.

import { bridge } from '../store/test_bridge';
import type { Obj } from '../store/types';

export const exe = '/opt/brivane/brivane-desktop';
export const skillPath = '/home/u/.brivane/skills/computer-use/SKILL.md';
export const chatsDir = '/home/u/Brivane/Chats';

export const models = [
  {
    id: 'gpt-5',
    model: 'gpt-5',
    displayName: 'GPT-5',
    isDefault: true,
    inputModalities: ['text'],
    supportedReasoningEfforts: [{ reasoningEffort: 'minimal' }, { reasoningEffort: 'medium' }, { reasoningEffort: 'high' }],
    defaultReasoningEffort: 'medium',
  },
  {
    id: 'kimi-k3.1',
    model: 'kimi-k3.1',
    displayName: 'Kimi K3.1',
    inputModalities: ['text', 'image'],
    supportedReasoningEfforts: [{ reasoningEffort: 'low' }, { reasoningEffort: 'high' }],
    defaultReasoningEffort: 'high',
  },
  { id: 'secret', model: 'secret', displayName: 'Hidden', hidden: true },
];

export interface HarnessOptions {
  config?: Obj;
  threads?: Obj[];
}

let nextThread = 1;

export function installHarness(options: HarnessOptions = {}): void {
  nextThread = 1;
  const config = options.config ?? {};
  bridge.onCommand('no_project_dir', () => chatsDir);
  bridge.onCommand('automation_list', () => []);
  bridge.onCommand('account_info', () => ({ token: 'valid', name: 'U' }));
  bridge.onCommand('computer_use_info', () => ({
    exe,
    flag: '--computer-use-mcp',
    supported: true,
    reason: null,
    portal: false,
    permissions: false,
    env: ['BRIVANE_DESKTOP_SESSION', 'DISPLAY'],
  }));
  bridge.onCommand('computer_use_skill', (a) => (a.install ? skillPath : null));
  bridge.onCommand('workspace_set_enabled', () => null);
  bridge.onCommand('workspace_info', () => ({ exe, flag: '--workspace-mcp', env: ['BRIVANE_WORKSPACE_BRIDGE', 'BRIVANE_WORKSPACE_TOKEN'] }));
  bridge.onCommand('thread_trace', () => []);
  bridge.onCommand('thread_generate_title', () => null);
  bridge.onCommand('rpc_respond', () => null);
  bridge.onRpc('model/list', () => ({ data: models }));
  bridge.onRpc('account/read', () => ({ account: { type: 'apiKey' } }));
  bridge.onRpc('config/read', () => ({ config }));
  bridge.onRpc('config/batchWrite', () => ({}));
  bridge.onRpc('config/mcpServer/reload', () => ({}));
  bridge.onRpc('thread/list', () => ({ data: options.threads ?? [] }));
  bridge.onRpc('plugin/list', () => ({ marketplaces: [] }));
  bridge.onRpc('thread/start', () => ({ thread: { id: `new-${nextThread++}`, preview: '', status: { type: 'idle' }, turns: [] } }));
  bridge.onRpc('thread/resume', (p) => ({ thread: { id: p.threadId, status: { type: 'idle' } } }));
  bridge.onRpc('turn/start', () => ({ turn: { id: 'turn-1' } }));
  bridge.onRpc('turn/steer', () => ({}));
  bridge.onRpc('turn/interrupt', () => ({}));
}

import { describe, expect, it } from 'vitest';
import {
  computerApprovalMode,
  computerInput,
  computerModel,
  computerServerEntry,
  parseComputerCommand,
  stripCommandWords,
  workspaceServerEntry,
} from './computer';
import { chooseEffort, lightestEffort, supportedEfforts } from './effort';
import { baseName, samePath } from './paths';
import { approvalPolicyFor, sandboxFor, sandboxPolicyFor } from './policy';
import type { ModelRecord } from '../store/types';

const model = (id: string, extra: Partial<ModelRecord> = {}): ModelRecord => ({ id, model: id, displayName: id.toUpperCase(), ...extra });

describe('samePath', () => {
  const cases: [string | null, string | null, boolean][] = [
    ['/home/a/proj', '/home/a/proj/', true],
    ['/home/a//proj', '/home/a/proj', true],
    ['C:\\Users\\A\\Proj', 'c:/users/a/proj', true],
    ['\\\\?\\C:\\x', 'C:/x', true],
    ['/home/a/proj', '/home/a/proj2', false],
    [null, '/x', false],
    ['', '', false],
  ];
  it.each(cases)('%s vs %s', (a, b, same) => expect(samePath(a, b)).toBe(same));
});

describe('baseName', () => {
  const cases: [string, string][] = [
    ['/home/a/proj', 'proj'],
    ['/home/a/proj/', 'proj'],
    ['C:\\Users\\A\\Proj', 'Proj'],
    ['file.txt', 'file.txt'],
    ['/', '/'],
  ];
  it.each(cases)('%s', (path, name) => expect(baseName(path)).toBe(name));
});

describe('efforts', () => {
  const listed = model('m', {
    supportedReasoningEfforts: [{ reasoningEffort: 'minimal' }, { reasoningEffort: 'high' }],
    defaultReasoningEffort: 'high',
  });
  const bare = model('b', { defaultReasoningEffort: 'medium' });
  it('lists the supported efforts', () => {
    expect(supportedEfforts(listed)).toEqual(['minimal', 'high']);
    expect(supportedEfforts(bare)).toEqual(['low', 'medium', 'high']);
    expect(supportedEfforts(undefined)).toEqual([]);
  });
  const cases: [string, ModelRecord | undefined, string | null, string | null, string | null][] = [
    ['picked wins when supported', listed, 'minimal', 'high', 'minimal'],
    ['picked unsupported falls to current', listed, 'low', 'high', 'high'],
    ['neither supported gives the default', listed, 'low', 'medium', 'high'],
    ['unlisted efforts take the common three', bare, 'low', null, 'low'],
    ['no model gives nothing', undefined, 'low', 'low', null],
  ];
  it.each(cases)('%s', (_name, m, picked, current, expected) => expect(chooseEffort(m, picked, current)).toBe(expected));
  it('takes the lightest effort for titles', () => {
    expect(lightestEffort(listed)).toBe('minimal');
    expect(lightestEffort(bare)).toBe('low');
    expect(lightestEffort(model('x', { supportedReasoningEfforts: [{ reasoningEffort: 'none' }, { reasoningEffort: 'low' }] }))).toBe('none');
    expect(lightestEffort(model('x', { supportedReasoningEfforts: [{ reasoningEffort: 'high' }] }))).toBeNull();
  });
});

describe('policies', () => {
  const cases = [
    { access: 'read-only', skill: null, approval: 'on-request', sandbox: 'read-only', policy: { type: 'readOnly', networkAccess: false } },
    {
      access: 'workspace-write',
      skill: null,
      approval: 'on-request',
      sandbox: 'workspace-write',
      policy: { type: 'workspaceWrite', writableRoots: [], networkAccess: false, excludeTmpdirEnvVar: false, excludeSlashTmp: false },
    },
    { access: 'danger-full-access', skill: null, approval: 'never', sandbox: 'danger-full-access', policy: { type: 'dangerFullAccess' } },
    { access: 'danger-full-access', skill: '/h/skills/computer-use/SKILL.md', approval: 'on-request', sandbox: 'danger-full-access', policy: { type: 'dangerFullAccess' } },
    { access: 'read-only', skill: '/s', approval: 'on-request', sandbox: 'read-only', policy: { type: 'readOnly', networkAccess: false } },
  ] as const;
  it.each(cases)('$access with skill $skill', (c) => {
    expect(approvalPolicyFor(c.access, c.skill)).toBe(c.approval);
    expect(sandboxFor(c.access)).toBe(c.sandbox);
    expect(sandboxPolicyFor(c.access)).toEqual(c.policy);
  });
});

describe('computer commands', () => {
  const cases: [string, string | null][] = [
    ['/computer', ''],
    ['  /computer  ', ''],
    ['/computer open Notepad', 'open Notepad'],
    ['/computer\n  open the\nfile ', 'open the\nfile'],
    ['/computers open', null],
    ['please /computer open', null],
    ['hello', null],
  ];
  it.each(cases)('%j', (text, task) => expect(parseComputerCommand(text)).toBe(task));

  const strip: [string, string][] = [
    ['/computer open Notepad', 'open Notepad'],
    ['$computer-use open it', 'open it'],
    ['  $Skill_1:x-y  /COMPUTER  do it', 'do it'],
    ['$ not a skill', '$ not a skill'],
    ['$1abc text', '$1abc text'],
    ['/computer', ''],
    ['$skill', ''],
    ['$skill.x rest', '$skill.x rest'],
  ];
  it.each(strip)('strips %j', (text, out) => expect(stripCommandWords(text)).toBe(out));

  it('builds the computer input', () => {
    expect(computerInput('open Notepad', '/h/skills/computer-use/SKILL.md')).toEqual([
      { type: 'text', text: '$computer-use open Notepad' },
      { type: 'skill', name: 'computer-use', path: '/h/skills/computer-use/SKILL.md' },
    ]);
  });

  it('chooses the computer model', () => {
    const seeing = model('gpt-x', { inputModalities: ['text', 'image'] });
    const blind = model('blind', { inputModalities: ['text'] });
    const kimi = model('kimi-k3.1-pro', { inputModalities: ['text', 'image'] });
    const kimiBlind = model('kimi-k3.1-lite', { inputModalities: ['text'] });
    expect(computerModel([blind, seeing, kimiBlind, kimi], 'blind')).toBe(kimi);
    expect(computerModel([blind, seeing, kimiBlind], 'gpt-x')).toBe(seeing);
    expect(computerModel([blind, seeing, kimiBlind], 'blind')).toBeUndefined();
    expect(computerModel([], null)).toBeUndefined();
  });
});

describe('tool-server entries', () => {
  it('builds the computer entry for each choice', () => {
    const ask = computerServerEntry('/opt/app', '--computer-use-mcp', 'ask', ['A', 'B']);
    expect(ask).toEqual({
      command: '/opt/app',
      args: ['--computer-use-mcp'],
      env_vars: ['A', 'B'],
      startup_timeout_sec: 10,
      tool_timeout_sec: 60,
      tools: {
        snapshot: { approval_mode: 'approve' },
        screenshot: { approval_mode: 'approve' },
        wait: { approval_mode: 'approve' },
        click: { approval_mode: 'prompt' },
        move_mouse: { approval_mode: 'prompt' },
        drag: { approval_mode: 'prompt' },
        scroll: { approval_mode: 'prompt' },
        type_text: { approval_mode: 'prompt' },
        press_keys: { approval_mode: 'prompt' },
        batch: { approval_mode: 'prompt' },
      },
    });
    const auto = computerServerEntry('/opt/app', '--computer-use-mcp', 'auto');
    expect(auto.env_vars).toEqual(['BRIVANE_DESKTOP_SESSION']);
    expect(auto.tools.click).toEqual({ approval_mode: 'approve' });
    expect(computerApprovalMode(auto)).toBe('auto');
    expect(computerApprovalMode(ask)).toBe('ask');
    expect(computerApprovalMode({})).toBe('ask');
  });

  it('builds the workspace entry', () => {
    expect(workspaceServerEntry({ exe: '/opt/app', flag: '--workspace-mcp', env: ['X', 'Y'] })).toEqual({
      command: '/opt/app',
      args: ['--workspace-mcp'],
      env_vars: ['X', 'Y'],
      startup_timeout_sec: 10,
      tool_timeout_sec: 180,
      default_tools_approval_mode: 'approve',
    });
  });
});

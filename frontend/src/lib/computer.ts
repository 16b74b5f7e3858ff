import type { ComputerUseInfo, InputPart, ModelRecord, Obj, WorkspaceInfo } from '../store/types';
import { findModel } from './effort';

export const computerSkillName = 'computer-use';

// Tools that only look at the screen never need the user's approval.
export const computerLookTools = ['snapshot', 'screenshot', 'wait'] as const;
// Tools that act on the desktop follow the user's choice.
export const computerActTools = ['click', 'move_mouse', 'drag', 'scroll', 'type_text', 'press_keys', 'batch'] as const;

export type ComputerApprovalMode = 'auto' | 'ask';

// The harness configuration entry `mcp_servers.computer`.
export function computerServerEntry(
  exe: string,
  flag: string,
  mode: ComputerApprovalMode,
  env: string[] = ['BRIVANE_DESKTOP_SESSION'],
): Obj {
  const tools: Obj = {};
  for (const t of computerLookTools) tools[t] = { approval_mode: 'approve' };
  for (const t of computerActTools) tools[t] = { approval_mode: mode === 'ask' ? 'prompt' : 'approve' };
  return {
    command: exe,
    args: [flag],
    env_vars: env,
    startup_timeout_sec: 10,
    tool_timeout_sec: 60,
    tools,
  };
}

export function computerServerEntryFrom(info: ComputerUseInfo, mode: ComputerApprovalMode): Obj {
  return computerServerEntry(info.exe, info.flag, mode, info.env);
}

// The user's choice as an existing entry records it.
export function computerApprovalMode(entry: Obj | null | undefined): ComputerApprovalMode {
  return entry?.tools?.click?.approval_mode === 'approve' ? 'auto' : 'ask';
}

// The harness configuration entry `mcp_servers.workspace`.
export function workspaceServerEntry(info: WorkspaceInfo): Obj {
  return {
    command: info.exe,
    args: [info.flag],
    env_vars: info.env,
    startup_timeout_sec: 10,
    tool_timeout_sec: 180,
    default_tools_approval_mode: 'approve',
  };
}

// The input of a computer task: the skill named in the text, so the model
// reads it, and the skill part that hands the harness its file.
export function computerInput(task: string, skillPath: string): InputPart[] {
  return [
    { type: 'text', text: `$${computerSkillName} ${task}` },
    { type: 'skill', name: computerSkillName, path: skillPath },
  ];
}

export function takesImages(model: ModelRecord | null | undefined): boolean {
  return Array.isArray(model?.inputModalities) && model!.inputModalities!.includes('image');
}

// The model that drives the desktop: the preferred family when listed with
// image input, else the chat's own model when it can see images.
export function computerModel(models: ModelRecord[], current: string | null): ModelRecord | undefined {
  const preferred = models.find((m) => (m.model ?? m.id ?? '').startsWith('kimi-k3.1') && takesImages(m));
  if (preferred) return preferred;
  const own = findModel(models, current);
  return takesImages(own) ? own : undefined;
}

export function modelName(model: ModelRecord | undefined): string {
  return model?.displayName || model?.model || model?.id || 'This model';
}

// "/computer" alone or followed by white space and a task. Returns the
// trimmed task ("" when none), or null for any other text.
export function parseComputerCommand(text: string): string | null {
  const m = /^\/computer(?:\s+([\s\S]*))?$/.exec(text.trim());
  if (!m) return null;
  return (m[1] ?? '').trim();
}

// Leading "/computer" and "$skill" words removed, for titles and names.
export function stripCommandWords(text: string): string {
  let t = text.trim();
  const word = /^(?:\/computer|\$[a-z][a-z0-9_:-]*)(?:\s+|$)/i;
  for (let m = word.exec(t); m; m = word.exec(t)) t = t.slice(m[0].length);
  return t;
}

// Keeping the harness's configuration entries for the client's two tool
// servers in step with the running executable.

import { harnessCall } from '../bridge/commands';
import { computerActTools, computerApprovalMode, computerLookTools } from '../lib/computer';
import type { ComputerUseInfo, Obj } from '../store/types';

export interface ConfigEdit {
  keyPath: string;
  value: unknown;
  mergeStrategy: 'replace';
}

// Writes configuration edits. The harness reloads the user configuration
// with them; tool servers need their own reload afterwards.
export async function batchWrite(edits: ConfigEdit[]): Promise<void> {
  await harnessCall('config/batchWrite', { edits, reloadUserConfig: true });
}

export async function reloadToolServers(): Promise<void> {
  await harnessCall('config/mcpServer/reload', {});
}

// Replaces (or with null removes) one tool-server entry and reloads the
// tool servers so the change takes effect in new threads.
export async function writeServerEntry(keyPath: string, value: unknown): Promise<void> {
  await batchWrite([{ keyPath, value, mergeStrategy: 'replace' }]);
  await reloadToolServers();
}

// The edits that bring an existing computer entry up to date: the running
// executable (an update or another install moves it), the environment the
// server needs, look-only tools always approved, and act tools added since
// the entry was written set to the user's choice.
export function computerEntryEdits(entry: Obj, info: ComputerUseInfo): ConfigEdit[] {
  const edits: ConfigEdit[] = [];
  const edit = (keyPath: string, value: unknown) => edits.push({ keyPath, value, mergeStrategy: 'replace' });
  if (entry.command !== info.exe) edit('mcp_servers.computer.command', info.exe);
  const envVars: unknown[] = Array.isArray(entry.env_vars) ? entry.env_vars : [];
  if (info.env.some((name) => !envVars.includes(name))) edit('mcp_servers.computer.env_vars', info.env);
  const tools: Obj = entry.tools && typeof entry.tools === 'object' ? entry.tools : {};
  for (const tool of computerLookTools) {
    if (tools[tool]?.approval_mode !== 'approve') edit(`mcp_servers.computer.tools.${tool}`, { approval_mode: 'approve' });
  }
  const mode = computerApprovalMode(entry) === 'ask' ? 'prompt' : 'approve';
  for (const tool of computerActTools) {
    if (tools[tool] === undefined || tools[tool] === null) edit(`mcp_servers.computer.tools.${tool}`, { approval_mode: mode });
  }
  return edits;
}

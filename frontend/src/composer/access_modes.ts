import type { AccessMode } from '../store/types';

export interface AccessModeInfo {
  id: AccessMode;
  label: string;
  hint: string;
}

// What each access mode lets the agent do, in the order the menus list them.
export const accessModes: readonly AccessModeInfo[] = [
  { id: 'read-only', label: 'Read only', hint: 'Reads files. Asks before anything else.' },
  { id: 'workspace-write', label: 'Workspace', hint: 'Edits inside the project. Asks before leaving it.' },
  { id: 'danger-full-access', label: 'Full access', hint: 'No sandbox and no approval prompts.' },
];

// The mode's entry; a stored value that is none of the three reads as the
// default, "Workspace".
export function accessModeInfo(mode: string | null | undefined): AccessModeInfo {
  return accessModes.find((m) => m.id === mode) ?? accessModes[1];
}

// Tables kept beside the store for the page's whole life. They are not part
// of the store's state because no screen draws from them and changing them
// must not re-render anything.

import type { AccessMode } from './types';

export type ComputerStartup = 'ready' | 'failed' | 'pending';

export const tables = {
  // The computer tool server's startup status by thread id.
  computerStartup: new Map<string, ComputerStartup>(),
  // The access mode last sent by thread id; empty after a reload, so the
  // sandbox policy is sent again.
  lastAccess: new Map<string, AccessMode>(),
  // The model last used by thread id.
  lastModel: new Map<string, string>(),
  // Turn ids already handed to the computer model.
  handedOff: new Set<string>(),
  // Terminal id to the callback that receives its output.
  terminalOutputSinks: new Map<number, (data: string, end: number) => void>(),
  // When the page last refreshed the account (ms since the epoch).
  lastAccountRefresh: 0,
};

// Registers the receiver of one terminal's output, replacing any earlier
// one. The unsubscribe only removes the entry while it still holds this
// callback, so a view that re-mounts cannot drop its successor's sink.
export function subscribeTerminalOutput(id: number, callback: (data: string, end: number) => void): () => void {
  tables.terminalOutputSinks.set(id, callback);
  return () => {
    if (tables.terminalOutputSinks.get(id) === callback) tables.terminalOutputSinks.delete(id);
  };
}

export function computerStartupOf(status: unknown): ComputerStartup {
  if (status === 'ready') return 'ready';
  if (status === 'failed' || status === 'cancelled') return 'failed';
  return 'pending';
}

// Forgets everything; tests start each case from a fresh page.
export function resetTables(): void {
  tables.computerStartup.clear();
  tables.lastAccess.clear();
  tables.lastModel.clear();
  tables.handedOff.clear();
  tables.terminalOutputSinks.clear();
  tables.lastAccountRefresh = 0;
}

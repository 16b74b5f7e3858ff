// The Terminal pane's first opening in the page's life: it takes the native
// terminals, or starts one when there are none. The marker is set before the
// first await, so two quick openings list (and create) once, and a failure is
// not retried: "New terminal" still works.

import { reportError, terminalCreate, terminalList } from '../bridge/commands';
import { appStore } from '../store/app_store';
import { workspaceFolder } from '../store/derived';

export const newTerminalRows = 30;
export const newTerminalCols = 100;

let handled = false;

export function createTerminal(): Promise<unknown> {
  return terminalCreate(workspaceFolder(appStore.getState()), newTerminalRows, newTerminalCols);
}

export async function openTerminalsFirstTime(): Promise<void> {
  if (handled) return;
  handled = true;
  try {
    const list = await terminalList();
    if (list.length > 0) {
      appStore.setState({ dockTerminals: list, activeTerminal: list[list.length - 1].id });
    } else if (appStore.getState().dockTerminals.length === 0) {
      // The new terminal joins the dock through "terminal-opened".
      await createTerminal();
    }
  } catch (error) {
    reportError(error);
  }
}

// Tests start each case from a fresh page.
export function resetFirstOpening(): void {
  handled = false;
}

// The framework's own facilities the main page uses: the opener, the native
// open dialog and the calling page's window. They act on the page's own
// window; the native side grants each of them per window.

import { invoke } from './native';

// Opens a web address in the system's browser.
export function openExternal(url: string): Promise<void> {
  return invoke<void>('plugin:opener|open_url', { url });
}

// Shows files in the file manager, one call per file.
export async function revealInFolder(paths: string | string[]): Promise<void> {
  for (const path of Array.isArray(paths) ? paths : [paths]) {
    await invoke<void>('plugin:opener|reveal_item_in_dir', { path });
  }
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

// The native open dialog: the chosen path, the chosen paths when `multiple`,
// or null when the user cancelled.
export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invoke<string | string[] | null>('plugin:dialog|open', options);
}

export const appWindow = {
  minimize: () => invoke<void>('plugin:window|minimize'),
  toggleMaximize: () => invoke<void>('plugin:window|toggle_maximize'),
  close: () => invoke<void>('plugin:window|close'),
  // Hands the pointer to the window manager to move the window; called on a
  // primary press in a drag region.
  startDragging: () => invoke<void>('plugin:window|start_dragging'),
  // The maximize toggle of a double press in a drag region, which every
  // window may use.
  dragRegionMaximize: () => invoke<void>('plugin:window|internal_toggle_maximize'),
};

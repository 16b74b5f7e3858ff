// Which keys the terminal widget leaves to the page.

export interface KeyDecision {
  // Whether the widget handles the key.
  handle: boolean;
  copy: boolean;
}

// Ctrl+V goes to the page's paste, Ctrl+C with a selection copies it, and
// Ctrl+` belongs to the window's shortcut that toggles the pane.
export function terminalKey(
  event: Pick<KeyboardEvent, 'key' | 'code' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'type'>,
  hasSelection: boolean,
): KeyDecision {
  if (!event.ctrlKey || event.shiftKey || event.altKey) return { handle: true, copy: false };
  const key = event.key.toLowerCase();
  if (key === 'v' || key === '`' || event.code === 'Backquote') return { handle: false, copy: false };
  if (key === 'c' && hasSelection) return { handle: false, copy: event.type === 'keydown' };
  return { handle: true, copy: false };
}

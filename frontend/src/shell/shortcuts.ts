// The window's keyboard shortcuts. One handler sees every key first (in
// the capture phase), so the terminal, which swallows the keys it handles,
// cannot hide Ctrl+` from it; every other shortcut leaves the terminal's
// keys alone.

import { useEffect } from 'react';
import { appStore } from '../store/app_store';

export type ShortcutAction = 'toggleTerminal' | 'togglePet' | 'settings' | 'newChat' | 'toggleSidebar' | 'togglePanel';

export interface KeyPress {
  key: string;
  code?: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  inTerminal: boolean;
}

export function shortcutFor(press: KeyPress): ShortcutAction | null {
  if (!press.ctrlKey) return null;
  const key = press.key.toLowerCase();
  if (key === '`' || press.code === 'Backquote') return 'toggleTerminal';
  if (press.inTerminal) return null;
  if (press.altKey && key === 'p') return 'togglePet';
  if (press.altKey || press.shiftKey) return null;
  switch (key) {
    case ',':
      return 'settings';
    case 'n':
      return 'newChat';
    case 'b':
      return 'toggleSidebar';
    case 'j':
      return 'togglePanel';
    default:
      return null;
  }
}

export function runShortcut(action: ShortcutAction): void {
  const s = appStore.getState();
  switch (action) {
    case 'toggleTerminal':
      s.toggleDock('terminal');
      return;
    case 'togglePet':
      s.setPet({ visible: !s.pet.visible });
      return;
    case 'settings':
      s.navigate({ kind: 'settings' });
      return;
    case 'newChat':
      s.navigate({ kind: 'home' });
      return;
    case 'toggleSidebar':
      s.toggleSidebar();
      return;
    case 'togglePanel':
      s.togglePanel();
      return;
  }
}

function inTerminal(target: EventTarget | null): boolean {
  return target instanceof Element && target.closest('.xterm') !== null;
}

export function onShortcutKey(event: KeyboardEvent): void {
  const action = shortcutFor({
    key: event.key,
    code: event.code,
    ctrlKey: event.ctrlKey,
    altKey: event.altKey,
    shiftKey: event.shiftKey,
    inTerminal: inTerminal(event.target),
  });
  if (!action) return;
  event.preventDefault();
  runShortcut(action);
}

export function useShortcuts(): void {
  useEffect(() => {
    window.addEventListener('keydown', onShortcutKey, true);
    return () => window.removeEventListener('keydown', onShortcutKey, true);
  }, []);
}

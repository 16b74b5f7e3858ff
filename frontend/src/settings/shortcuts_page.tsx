// The keyboard shortcuts.

import { SettingsRow } from './settings_row';

export const shortcuts: [string, string][] = [
  ['New chat', 'Ctrl+N'],
  ['Settings', 'Ctrl+,'],
  ['Toggle sidebar', 'Ctrl+B'],
  ['Toggle activity panel', 'Ctrl+J'],
  ['Toggle terminal', 'Ctrl+`'],
  ['Show or hide pet', 'Ctrl+Alt+P'],
  ['Send message', 'Enter'],
  ['New line', 'Shift+Enter'],
  ['Stop the current run', 'Esc'],
];

export function ShortcutsPage() {
  return (
    <>
      {shortcuts.map(([what, keys]) => (
        <SettingsRow key={what} label={what}>
          <kbd className="key-cap">{keys}</kbd>
        </SettingsRow>
      ))}
    </>
  );
}

// Whether chats may use the terminal, browser and files, and what that means.

import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { SettingsRow } from './settings_row';

const lists: [string, string[]][] = [
  [
    'What needs your OK',
    [
      'Running anything in a terminal. These commands run outside the sandbox, even in a read-only chat.',
      'Each website, before Brivane opens, reads or clicks on it. You may be signed in there, and what it reads is sent to the model provider.',
      '"This session" approvals last until you close the app.',
    ],
  ],
  ["What doesn't", ['Reading your terminals, including anything secret printed in them.', 'Seeing which file you have open, and showing you a file.']],
  [
    'Limits',
    [
      "Brivane won't type into password fields.",
      "Scheduled runs and the CLI can't use these tools.",
      'Turning this off applies to new chats, and stops open ones from using them.',
    ],
  ],
];

export function WorkspacePage() {
  const on = useAppStore((s) => s.workspaceTools);
  const setWorkspaceTools = useAppStore((s) => s.setWorkspaceTools);
  return (
    <>
      <p>
        The buttons at the top right open a terminal, a browser and your project's files. Chats can use them too, so you can watch
        what Brivane does and it can see what you ran.
      </p>
      <SettingsRow label="Let chats use them">
        <input
          type="checkbox"
          aria-label="Let chats use the terminal, browser and files"
          checked={on}
          onChange={(e) => setWorkspaceTools(e.target.checked).catch(reportError)}
        />
      </SettingsRow>
      {lists.map(([label, items]) => (
        <div className="settings-list" key={label}>
          <div className="settings-list-label">{label}</div>
          <ul>
            {items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </div>
      ))}
    </>
  );
}

// The Settings screen: the list of pages on the left and the chosen page on
// the right. The chosen page starts at Account each time Settings opens, and
// each page reads its data again when it opens.

import { useState, type ComponentType } from 'react';
import { AccountPage } from './account_page';
import { ArchivedPage } from './archived_page';
import { ComputerPage } from './computer_page';
import { DefaultsPage } from './defaults_page';
import { HarnessPage } from './harness_page';
import { McpServersPage } from './mcp_page';
import { PetPage } from './pet_page';
import { ShortcutsPage } from './shortcuts_page';
import { UsagePage } from './usage_page';
import { WorkspacePage } from './workspace_page';

export type SettingsPageKey = 'account' | 'usage' | 'pet' | 'defaults' | 'mcp' | 'workspace' | 'computer' | 'archived' | 'shortcuts' | 'about';

export const settingsPages: [SettingsPageKey, string, ComponentType][] = [
  ['account', 'Account', AccountPage],
  ['usage', 'Usage & billing', UsagePage],
  ['pet', 'Pet', PetPage],
  ['defaults', 'Model defaults', DefaultsPage],
  ['mcp', 'MCP servers', McpServersPage],
  ['workspace', 'Terminal, browser & files', WorkspacePage],
  ['computer', 'Computer use', ComputerPage],
  ['archived', 'Archived chats', ArchivedPage],
  ['shortcuts', 'Keyboard shortcuts', ShortcutsPage],
  ['about', 'Harness', HarnessPage],
];

export function SettingsScreen() {
  const [chosen, setChosen] = useState<SettingsPageKey>('account');
  const [, label, Page] = settingsPages.find(([key]) => key === chosen)!;
  return (
    <div className="main-view settings-screen">
      <nav className="settings-list-column" aria-label="Settings pages">
        <h1>Settings</h1>
        {settingsPages.map(([key, text]) => (
          <button
            key={key}
            type="button"
            className={key === chosen ? 'settings-page-btn on' : 'settings-page-btn'}
            aria-current={key === chosen ? 'page' : undefined}
            onClick={() => setChosen(key)}
          >
            {text}
          </button>
        ))}
      </nav>
      <div className="settings-content-scroll">
        <section className="settings-content" aria-label={label}>
          <h2>{label}</h2>
          <Page key={chosen} />
        </section>
      </div>
    </div>
  );
}

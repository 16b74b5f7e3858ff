// One plugin in the Plugins list: a button to its page and, at the right,
// what can be done with it from the list.

import { useState } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { DownloadIcon, MenuButton, MenuItem, Spinner } from '../widgets';
import { installable, pluginLabel, pluginStarter, type Marketplace, type Plugin } from './derived';
import { BlockedIcon, MoreIcon } from './icons';
import { PluginTile } from './plugin_tile';
import { UninstallDialog } from './uninstall_dialog';

// Starts a chat with the plugin from the home composer.
export function tryPlugin(plugin: Plugin, prompt?: string): void {
  const { setPluginDraft, navigate } = useAppStore.getState();
  setPluginDraft(pluginStarter(plugin, prompt));
  navigate({ kind: 'home' });
}

function RowAction({ marketplace, plugin, busy }: { marketplace: Marketplace; plugin: Plugin; busy: boolean }) {
  const [uninstalling, setUninstalling] = useState(false);
  const { installPlugin, setPluginEnabled } = useAppStore.getState();
  const label = pluginLabel(plugin);
  if (plugin.installed) {
    return (
      <>
        <MenuButton
          trigger={<MoreIcon size={16} />}
          label={`${label} options`}
          placement="down"
          menuClass="end"
          triggerClass="icon-btn"
          disabled={busy}
        >
          {plugin.enabled && <MenuItem label="Try in a chat" onSelect={() => tryPlugin(plugin)} />}
          <MenuItem
            label={plugin.enabled ? 'Turn off' : 'Turn on'}
            onSelect={() => setPluginEnabled(plugin, !plugin.enabled).catch(reportError)}
          />
          <MenuItem label="Uninstall" className="danger" onSelect={() => setUninstalling(true)} />
        </MenuButton>
        {uninstalling && <UninstallDialog plugin={plugin} onClose={() => setUninstalling(false)} />}
      </>
    );
  }
  if (installable(plugin)) {
    return (
      <button
        type="button"
        className="icon-btn"
        aria-label={`Install ${label}`}
        title="Install"
        disabled={busy}
        onClick={() => installPlugin(marketplace, plugin).catch(reportError)}
      >
        <DownloadIcon size={16} />
      </button>
    );
  }
  const why = plugin.availability === 'DISABLED_BY_ADMIN' ? 'Turned off by your admin' : 'Not available to install';
  return (
    <span className="plugin-row-blocked" title={why} aria-label={why} role="img">
      <BlockedIcon size={16} />
    </span>
  );
}

export function PluginRow({ marketplace, plugin }: { marketplace: Marketplace; plugin: Plugin }) {
  const busy = useAppStore((s) => s.pluginsBusy.includes(plugin.id));
  const navigate = useAppStore((s) => s.navigate);
  const label = pluginLabel(plugin);
  return (
    <li className="plugin-row">
      <button type="button" className="plugin-row-open" onClick={() => navigate({ kind: 'customize', page: 'plugin', id: plugin.id })}>
        <PluginTile plugin={plugin} />
        <span className="plugin-row-text">
          <span className="plugin-row-name">
            {label}
            {plugin.installed && !plugin.enabled && <span className="tag">Off</span>}
          </span>
          <span className="plugin-row-description">{plugin.interface?.shortDescription}</span>
        </span>
      </button>
      <span className="plugin-row-side">
        {busy && <Spinner />}
        <RowAction marketplace={marketplace} plugin={plugin} busy={busy} />
      </span>
    </li>
  );
}

// The sidebar beside the Customize screen: its two pages and a link to
// each installed plugin.

import { useMemo } from 'react';
import { useAppStore } from '../store/app_store';
import { installedPlugins, pluginLabel } from './derived';
import { PluginTile } from './plugin_tile';

const pages: { id: 'plugins' | 'skills'; label: string }[] = [
  { id: 'plugins', label: 'Plugins' },
  { id: 'skills', label: 'Skills' },
];

export function CustomizeSidebar() {
  const view = useAppStore((s) => s.view);
  const catalog = useAppStore((s) => s.catalog);
  const navigate = useAppStore((s) => s.navigate);
  const installed = useMemo(() => installedPlugins(catalog), [catalog]);
  const page = view.kind === 'customize' ? view.page : null;
  const openId = view.kind === 'customize' && view.page === 'plugin' ? view.id : null;

  return (
    <aside className="sidebar customize-sidebar" aria-label="Customize">
      <div className="sidebar-head">
        <h2>Customize</h2>
      </div>
      <nav className="sidebar-nav">
        {pages.map(({ id, label }) => (
          <button
            key={id}
            type="button"
            className={page === id ? 'sidebar-link on' : 'sidebar-link'}
            aria-current={page === id ? 'page' : undefined}
            onClick={() => navigate({ kind: 'customize', page: id })}
          >
            {label}
          </button>
        ))}
      </nav>
      {installed.length > 0 && (
        <>
          <div className="sidebar-label section-label">Installed</div>
          <nav className="sidebar-nav" aria-label="Installed">
            {installed.map((plugin) => {
              const label = pluginLabel(plugin);
              const on = openId === plugin.id;
              const classes = ['sidebar-link', on ? 'on' : '', plugin.enabled ? '' : 'off'].filter(Boolean).join(' ');
              return (
                <button
                  key={plugin.id}
                  type="button"
                  className={classes}
                  title={plugin.enabled ? label : `${label} (off)`}
                  aria-current={on ? 'page' : undefined}
                  onClick={() => navigate({ kind: 'customize', page: 'plugin', id: plugin.id })}
                >
                  <PluginTile plugin={plugin} size={20} />
                  <span className="sidebar-link-text">{label}</span>
                </button>
              );
            })}
          </nav>
        </>
      )}
    </aside>
  );
}

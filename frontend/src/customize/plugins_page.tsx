// The Plugins page: the catalogue's marketplaces of one source, Public or
// Personal, their plugins searched and grouped.

import { useEffect, useState } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import type { Obj } from '../store/types';
import { PlusIcon, Spinner } from '../widgets';
import { AddMarketplaceDialog } from './add_marketplace_dialog';
import {
  catalogMarketplaces,
  groupPlugins,
  isPublic,
  marketplacePlugins,
  pluginMatches,
  type Marketplace,
} from './derived';
import { RefreshIcon } from './icons';
import { MarketplaceHeader } from './marketplace_header';
import { PluginRow } from './plugin_row';
import { SearchField } from './search_field';
import { useHome } from './use_home';

export type PluginSource = 'public' | 'personal';

function Tabs({ tab }: { tab: PluginSource }) {
  const navigate = useAppStore((s) => s.navigate);
  const tabs: { id: PluginSource; label: string }[] = [
    { id: 'public', label: 'Public' },
    { id: 'personal', label: 'Personal' },
  ];
  return (
    <div className="tabs" role="tablist" aria-label="Plugin source">
      {tabs.map((t) => (
        <button
          key={t.id}
          type="button"
          role="tab"
          aria-selected={t.id === tab}
          className={t.id === tab ? 'tab on' : 'tab'}
          onClick={() => navigate(t.id === 'personal' ? { kind: 'customize', page: 'plugins', tab: 'personal' } : { kind: 'customize', page: 'plugins' })}
        >
          {t.label}
        </button>
      ))}
    </div>
  );
}

function MarketplaceSection(props: { catalog: Obj; marketplace: Marketplace; tab: PluginSource; search: string; home: string | null }) {
  const { catalog, marketplace, tab, search, home } = props;
  const matching = marketplacePlugins(marketplace).filter((p) => pluginMatches(p, search));
  return (
    <section className="marketplace">
      {tab === 'personal' && <MarketplaceHeader catalog={catalog} marketplace={marketplace} home={home} />}
      {groupPlugins(matching, catalog.featuredPluginIds).map((group) => (
        <div key={group.title} className="plugin-group">
          <h3 className="section-label">{group.title}</h3>
          <ul className="plugin-grid" aria-label={group.title}>
            {group.plugins.map((plugin) => (
              <PluginRow key={plugin.id} marketplace={marketplace} plugin={plugin} />
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}

function Marketplaces({ tab, search }: { tab: PluginSource; search: string }) {
  const catalog = useAppStore((s) => s.catalog);
  const home = useHome();
  if (catalog === null) return <Spinner className="page-spinner" />;
  const shown = catalogMarketplaces(catalog).filter((m) => isPublic(m, home) === (tab === 'public'));
  if (shown.length === 0) {
    return tab === 'personal' ? (
      <div className="screen-empty">
        <h2>No marketplaces of your own</h2>
        <p>Add a Git repository or folder to install its plugins.</p>
      </div>
    ) : (
      <div className="screen-empty">
        <h2>The catalog isn't here yet</h2>
        <p>It syncs when the harness starts. Refresh in a moment.</p>
      </div>
    );
  }
  const query = search.trim();
  const nothing = query !== '' && !shown.some((m) => marketplacePlugins(m).some((p) => pluginMatches(p, query)));
  return (
    <>
      {nothing && <p className="no-match">{`No plugins match “${query}”.`}</p>}
      {shown.map((m, i) => (
        <MarketplaceSection key={`${m.name}:${m.path ?? ''}:${i}`} catalog={catalog} marketplace={m} tab={tab} search={search} home={home} />
      ))}
    </>
  );
}

export function PluginsPage({ tab }: { tab: PluginSource }) {
  const catalog = useAppStore((s) => s.catalog);
  const refreshCatalog = useAppStore((s) => s.refreshCatalog);
  const [search, setSearch] = useState('');
  const [refreshing, setRefreshing] = useState(false);
  const [adding, setAdding] = useState(false);

  useEffect(() => {
    refreshCatalog().catch(reportError);
  }, [refreshCatalog]);

  const refresh = async () => {
    setRefreshing(true);
    try {
      await refreshCatalog();
    } catch (e) {
      reportError(e);
    } finally {
      setRefreshing(false);
    }
  };

  const loadErrors: Obj[] = Array.isArray(catalog?.marketplaceLoadErrors) ? catalog.marketplaceLoadErrors : [];
  return (
    <>
      <header className="screen-head">
        <div>
          <h1>Plugins</h1>
          <p>Give Brivane new skills and tools. New chats pick up changes.</p>
        </div>
        <div className="screen-head-tools">
          <SearchField label="Search plugins" value={search} onChange={setSearch} />
          <button type="button" className="icon-btn" aria-label="Refresh plugins" title="Refresh" disabled={refreshing} onClick={refresh}>
            <RefreshIcon size={16} />
          </button>
          <button type="button" className="btn primary" onClick={() => setAdding(true)}>
            <PlusIcon size={16} />
            Add
          </button>
        </div>
      </header>
      <Tabs tab={tab} />
      {loadErrors.map((e, i) => (
        <div key={i} className="warning">{`Couldn't load ${e.marketplacePath}: ${e.message}`}</div>
      ))}
      <Marketplaces tab={tab} search={search} />
      {adding && <AddMarketplaceDialog onClose={() => setAdding(false)} />}
    </>
  );
}

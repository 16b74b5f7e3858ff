// What the Customize screen derives from the harness's catalogue: labels,
// where a marketplace comes from, what can be installed, the search and the
// grouping of plugins, and the cleaned-up text of an install failure.
// Catalogue records stay loose (`Obj`): the harness owns their shape.

import type { Obj, PluginDraft } from '../store/types';

export type Plugin = Obj;
export type Marketplace = Obj;

const text = (value: unknown): string | null => (typeof value === 'string' && value !== '' ? value : null);

export function pluginLabel(plugin: Plugin): string {
  return text(plugin.interface?.displayName) ?? String(plugin.name ?? '');
}

export const marketplaceLabel = pluginLabel;

export function marketplacePath(marketplace: Marketplace): string | null {
  return text(marketplace.path);
}

export function marketplacePlugins(marketplace: Marketplace): Plugin[] {
  return Array.isArray(marketplace.plugins) ? marketplace.plugins : [];
}

export function catalogMarketplaces(catalog: Obj | null): Marketplace[] {
  return Array.isArray(catalog?.marketplaces) ? catalog.marketplaces : [];
}

// How "plugin/read" and "plugin/install" name the marketplace.
export function marketplaceRef(marketplace: Marketplace): Obj {
  const path = marketplacePath(marketplace);
  return path !== null ? { marketplacePath: path } : { remoteMarketplaceName: marketplace.name };
}

export function installable(plugin: Plugin): boolean {
  return plugin.installPolicy !== 'NOT_AVAILABLE' && plugin.availability === 'AVAILABLE';
}

// Whether `path` lies inside `folder` of the harness home, ignoring letter
// case and the kind of slash; never when the home is unknown.
export function inHomeFolder(path: string, home: string | null, folder: string): boolean {
  if (!home) return false;
  const norm = (p: string) => p.replace(/\\/g, '/').toLowerCase();
  const base = norm(home).replace(/\/$/, '');
  return norm(path).startsWith(`${base}/${folder.toLowerCase()}/`);
}

// Remote marketplaces and the harness's own synced copies are public;
// whatever the user added is personal.
export function isPublic(marketplace: Marketplace, home: string | null): boolean {
  const path = marketplacePath(marketplace);
  return path === null || inHomeFolder(path, home, '.tmp/plugins');
}

export function isUpdatable(marketplace: Marketplace, home: string | null): boolean {
  const path = marketplacePath(marketplace);
  return path !== null && inHomeFolder(path, home, '.tmp/marketplaces');
}

export const otherCategory = 'Other';

export function categoryLabel(category: unknown): string {
  if (typeof category !== 'string') return otherCategory;
  const spaced = category.replace(/[-_]+/g, ' ').trim();
  if (spaced === '') return otherCategory;
  if (spaced.toLowerCase() === 'osint') return 'OSINT';
  return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

// The link when it is an http or https address; anything else is no link.
export function safeLink(url: unknown): string | null {
  if (typeof url !== 'string') return null;
  try {
    const protocol = new URL(url).protocol;
    return protocol === 'http:' || protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

export function pluginStarter(plugin: Plugin, prompt?: string): PluginDraft {
  const prompts: unknown[] = Array.isArray(plugin.interface?.defaultPrompt) ? plugin.interface.defaultPrompt : [];
  const first = typeof prompts[0] === 'string' ? prompts[0] : '';
  return { name: pluginLabel(plugin), path: `plugin://${plugin.id}`, prompt: prompt ?? first };
}

const byLabel = (a: Plugin, b: Plugin) => pluginLabel(a).localeCompare(pluginLabel(b));

// Installed plugins of the whole catalogue, each id once, by label.
export function installedPlugins(catalog: Obj | null): Plugin[] {
  const seen = new Set<string>();
  const out: Plugin[] = [];
  for (const marketplace of catalogMarketplaces(catalog)) {
    for (const plugin of marketplacePlugins(marketplace)) {
      if (!plugin.installed || seen.has(plugin.id)) continue;
      seen.add(plugin.id);
      out.push(plugin);
    }
  }
  return out.sort(byLabel);
}

// The installed plugins that only this marketplace provides: removing it
// uninstalls them.
export function ownInstalledPlugins(catalog: Obj | null, marketplace: Marketplace): Plugin[] {
  const elsewhere = new Set<string>();
  for (const other of catalogMarketplaces(catalog)) {
    if (other === marketplace) continue;
    for (const plugin of marketplacePlugins(other)) elsewhere.add(plugin.id);
  }
  return marketplacePlugins(marketplace).filter((p) => p.installed && !elsewhere.has(p.id));
}

export function findPlugin(catalog: Obj | null, id: string): { marketplace: Marketplace; plugin: Plugin } | null {
  for (const marketplace of catalogMarketplaces(catalog)) {
    const plugin = marketplacePlugins(marketplace).find((p) => p.id === id);
    if (plugin) return { marketplace, plugin };
  }
  return null;
}

// Whether the plugin matches a search, given as typed.
export function pluginMatches(plugin: Plugin, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === '') return true;
  const ui = plugin.interface ?? {};
  const keywords: unknown[] = Array.isArray(plugin.keywords) ? plugin.keywords : [];
  return [plugin.name, ui.displayName, ui.shortDescription, ui.category, ...keywords].some(
    (v) => typeof v === 'string' && v.toLowerCase().includes(needle),
  );
}

export interface PluginGroup {
  title: string;
  plugins: Plugin[];
}

// "Featured" first, then one group per category label in the locale's
// order with "Other" last; each group by label.
export function groupPlugins(plugins: Plugin[], featured: unknown): PluginGroup[] {
  const featuredIds = new Set(Array.isArray(featured) ? featured : []);
  const groups: PluginGroup[] = [];
  const top = plugins.filter((p) => featuredIds.has(p.id));
  if (top.length > 0) groups.push({ title: 'Featured', plugins: top.sort(byLabel) });
  const byCategory = new Map<string, Plugin[]>();
  for (const plugin of plugins) {
    if (featuredIds.has(plugin.id)) continue;
    const label = categoryLabel(plugin.interface?.category);
    byCategory.set(label, [...(byCategory.get(label) ?? []), plugin]);
  }
  const titles = [...byCategory.keys()].sort((a, b) => {
    if ((a === otherCategory) !== (b === otherCategory)) return a === otherCategory ? 1 : -1;
    return a.localeCompare(b);
  });
  for (const title of titles) groups.push({ title, plugins: byCategory.get(title)!.sort(byLabel) });
  return groups;
}

// An install failure without the harness's hint on skipping prerequisite
// checks, which the page has no way to act on.
export function cleanInstallError(message: string): string {
  return message.replace(/\s*\(set BRIVANE_PLUGIN_PREREQS=skip[^)]*\)\.?/g, '').trim();
}

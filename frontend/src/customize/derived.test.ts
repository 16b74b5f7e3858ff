import { describe, expect, it } from 'vitest';
import {
  categoryLabel,
  cleanInstallError,
  groupPlugins,
  inHomeFolder,
  installable,
  installedPlugins,
  isPublic,
  isUpdatable,
  marketplaceRef,
  ownInstalledPlugins,
  pluginLabel,
  pluginMatches,
  pluginStarter,
  safeLink,
} from './derived';
import { skillSections, skillSwitch } from './skills';

const plugin = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: id, keywords: [], ...extra });

describe('the home path test', () => {
  const cases: [string, string | null, boolean][] = [
    ['/home/u/.brivane/.tmp/plugins/official', '/home/u/.brivane', true],
    ['/home/u/.brivane/.tmp/plugins/official', '/home/u/.brivane/', true],
    ['/HOME/U/.Brivane/.TMP/Plugins/x', '/home/u/.brivane', true],
    ['C:\\Users\\u\\.brivane\\.tmp\\plugins\\x', 'c:/users/u/.brivane', true],
    ['C:/Users/u/.brivane/.tmp/plugins/x', 'C:\\Users\\u\\.brivane\\', true],
    ['/home/u/.brivane/.tmp/plugins', '/home/u/.brivane', false],
    ['/home/u/.brivane/.tmp/plugins-old/x', '/home/u/.brivane', false],
    ['/home/u/.brivane2/.tmp/plugins/x', '/home/u/.brivane', false],
    ['/home/u/.brivane/.tmp/plugins/x', null, false],
    ['/home/u/.brivane/.tmp/plugins/x', '', false],
  ];
  it.each(cases)('%s in %s: %s', (path, home, inside) => {
    expect(inHomeFolder(path, home, '.tmp/plugins')).toBe(inside);
  });

  it('makes remote and synced marketplaces public and only pulled ones updatable', () => {
    const home = '/h';
    const remote = { name: 'official', path: null };
    const synced = { name: 'synced', path: '/h/.tmp/plugins/synced' };
    const pulled = { name: 'pulled', path: '/h/.tmp/marketplaces/pulled' };
    const local = { name: 'local', path: '/srv/market' };
    expect([remote, synced, pulled, local].map((m) => isPublic(m, home))).toEqual([true, true, false, false]);
    expect([remote, synced, pulled, local].map((m) => isUpdatable(m, home))).toEqual([false, false, true, false]);
    // With the harness not ready every marketplace with a path is personal.
    expect([remote, synced, pulled].map((m) => isPublic(m, null))).toEqual([true, false, false]);
    expect(isUpdatable(pulled, null)).toBe(false);
    expect(marketplaceRef(remote)).toEqual({ remoteMarketplaceName: 'official' });
    expect(marketplaceRef(local)).toEqual({ marketplacePath: '/srv/market' });
  });
});

describe('categoryLabel', () => {
  const cases: [unknown, string][] = [
    [undefined, 'Other'],
    [null, 'Other'],
    ['', 'Other'],
    ['--', 'Other'],
    ['osint', 'OSINT'],
    ['OSINT', 'OSINT'],
    ['_osint_', 'OSINT'],
    ['code_review', 'Code review'],
    ['data--science__tools', 'Data science tools'],
    [' productivity ', 'Productivity'],
    ['already Spaced', 'Already Spaced'],
  ];
  it.each(cases)('%s reads %s', (category, label) => {
    expect(categoryLabel(category)).toBe(label);
  });
});

describe('cleanInstallError', () => {
  const hint = '(set BRIVANE_PLUGIN_PREREQS=skip to install anyway)';
  const cases: [string, string][] = [
    [`node is missing ${hint}.`, 'node is missing'],
    [`node is missing ${hint}. Install it first.`, 'node is missing Install it first.'],
    [`a ${hint}. b\n${hint}.`, 'a b'],
    [`needs git ${hint}`, 'needs git'],
    ['  plain failure  ', 'plain failure'],
  ];
  it.each(cases)('%s', (message, cleaned) => {
    expect(cleanInstallError(message)).toBe(cleaned);
  });
});

describe('plugins', () => {
  it('finds a plugin by name, label, description, category or keyword, case aside', () => {
    const p = plugin('p', { interface: { displayName: 'Recon Kit', shortDescription: 'Maps hosts', category: 'osint' }, keywords: ['nmap'] });
    for (const q of ['', '  ', 'recon', 'MAPS', 'osint', ' NMAP ', 'p']) expect(pluginMatches(p, q)).toBe(true);
    expect(pluginMatches(p, 'zzz')).toBe(false);
  });

  it('groups featured first, then categories in order with Other last', () => {
    const plugins = [
      plugin('b', { interface: { displayName: 'Bravo', category: 'security' } }),
      plugin('z', { interface: { displayName: 'Zulu' } }),
      plugin('a', { interface: { displayName: 'Alpha', category: 'security' } }),
      plugin('f', { interface: { displayName: 'Foxtrot', category: 'security' } }),
      plugin('o', { interface: { displayName: 'Oscar', category: 'data_tools' } }),
    ];
    const groups = groupPlugins(plugins, ['f', 'missing']).map((g) => [g.title, g.plugins.map(pluginLabel)]);
    expect(groups).toEqual([
      ['Featured', ['Foxtrot']],
      ['Data tools', ['Oscar']],
      ['Security', ['Alpha', 'Bravo']],
      ['Other', ['Zulu']],
    ]);
    expect(groupPlugins(plugins, undefined)[0].title).toBe('Data tools');
  });

  it('lists installed plugins once, by label, and what only one marketplace provides', () => {
    const shared = plugin('shared', { installed: true, interface: { displayName: 'Shared' } });
    const mine = plugin('mine', { installed: true, interface: { displayName: 'Mine' } });
    const idle = plugin('idle', { installed: false });
    const first = { name: 'first', plugins: [shared, mine, idle] };
    const second = { name: 'second', plugins: [shared] };
    const catalog = { marketplaces: [first, second] };
    expect(installedPlugins(catalog).map((p) => p.id)).toEqual(['mine', 'shared']);
    expect(ownInstalledPlugins(catalog, first).map((p) => p.id)).toEqual(['mine']);
    expect(ownInstalledPlugins(catalog, second)).toEqual([]);
  });

  it('installs only what is available and allowed', () => {
    expect(installable({ installPolicy: 'AVAILABLE', availability: 'AVAILABLE' })).toBe(true);
    expect(installable({ installPolicy: 'NOT_AVAILABLE', availability: 'AVAILABLE' })).toBe(false);
    expect(installable({ availability: 'DISABLED_BY_ADMIN' })).toBe(false);
  });

  it('starts a chat with the given prompt, else the first default one', () => {
    const p = plugin('x@m', { interface: { displayName: 'X', defaultPrompt: ['Scan it', 'Other'] } });
    expect(pluginStarter(p)).toEqual({ name: 'X', path: 'plugin://x@m', prompt: 'Scan it' });
    expect(pluginStarter(p, 'Mine')).toEqual({ name: 'X', path: 'plugin://x@m', prompt: 'Mine' });
    expect(pluginStarter(plugin('y'))).toEqual({ name: 'y', path: 'plugin://y', prompt: '' });
  });

  it('keeps only http and https links', () => {
    const cases: [unknown, string | null][] = [
      ['https://example.com/privacy', 'https://example.com/privacy'],
      ['http://example.com', 'http://example.com'],
      ['javascript:alert(1)', null],
      ['file:///etc/passwd', null],
      ['example.com', null],
      [42, null],
    ];
    for (const [url, link] of cases) expect(safeLink(url)).toBe(link);
  });
});

describe('skills', () => {
  const skill = (name: string, path: string, extra: Record<string, unknown> = {}) => ({ name, path, description: '', enabled: true, ...extra });
  const data = [
    {
      skills: [
        skill('recon:ports', '/p/ports', { scope: 'repo' }),
        skill('lint', '/repo/lint', { scope: 'repo' }),
        skill('notes', '/u/notes', { scope: 'user', interface: { displayName: 'Field notes' } }),
        skill('core', '/sys/core', { scope: 'system', description: 'Built into the harness' }),
      ],
      errors: [],
    },
    { skills: [skill('notes again', '/u/notes', { scope: 'user' }), skill('audit', '/u/audit', { scope: 'user' })], errors: [] },
  ];

  it('lists each path once, in its section, by label', () => {
    expect(skillSections(data, '').map((s) => [s.title, s.skills.map((k) => k.name)])).toEqual([
      ['From plugins', ['recon:ports']],
      ['This project', ['lint']],
      ['Yours', ['audit', 'notes']],
      ['Built in', ['core']],
    ]);
  });

  it('searches labels and descriptions and leaves empty sections out', () => {
    expect(skillSections(data, ' FIELD ').map((s) => [s.title, s.skills.map((k) => k.name)])).toEqual([['Yours', ['notes']]]);
    expect(skillSections(data, 'harness').map((s) => s.title)).toEqual(['Built in']);
    expect(skillSections(data, 'nothing')).toEqual([]);
    expect(skillSections(null, '')).toEqual([]);
  });

  it('switches a plugin skill by name and any other by path', () => {
    expect(skillSwitch(skill('recon:ports', '/p/ports'), false)).toEqual({ name: 'recon:ports', enabled: false });
    expect(skillSwitch(skill('lint', '/repo/lint'), true)).toEqual({ path: '/repo/lint', enabled: true });
  });
});

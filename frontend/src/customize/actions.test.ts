// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { resetPage } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import { removeMarketplace, updateMarketplace } from './marketplace_ops';

const market = { name: 'local', path: '/srv/market' };
const plugin = { id: 'recon@local', name: 'recon', installed: false, enabled: false, interface: { displayName: 'Recon' } };

beforeEach(() => {
  resetPage();
  bridge.onRpc('plugin/list', () => ({ marketplaces: [{ ...market, plugins: [plugin] }] }));
});

describe('plugin actions', () => {
  it('installs, re-reads the catalogue and announces the plugin, busy throughout', async () => {
    appStore.setState({ pluginProblem: { id: 'old', message: 'x' } });
    const busy: string[][] = [];
    const unsubscribe = appStore.subscribe((s) => busy.push(s.pluginsBusy));
    bridge.onRpc('plugin/install', () => ({}));
    await appStore.getState().installPlugin(market, plugin);
    unsubscribe();
    expect(bridge.rpc()).toEqual([
      ['plugin/install', { marketplacePath: '/srv/market', pluginName: 'recon' }],
      ['plugin/list', {}],
    ]);
    expect(appStore.getState()).toMatchObject({ installedNotice: plugin, pluginProblem: null, pluginsBusy: [] });
    expect(busy[0]).toEqual(['recon@local']);
  });

  it('turns an install failure into the plugin page problem without the hint', async () => {
    bridge.onRpc('plugin/install', () => {
      throw 'node 20 is required (set BRIVANE_PLUGIN_PREREQS=skip to skip this check).';
    });
    await appStore.getState().installPlugin({ name: 'official', path: null }, plugin);
    expect(bridge.paramsOf('plugin/install')).toEqual([{ remoteMarketplaceName: 'official', pluginName: 'recon' }]);
    expect(bridge.methods()).not.toContain('plugin/list');
    expect(appStore.getState()).toMatchObject({
      pluginProblem: { id: 'recon@local', message: 'node 20 is required' },
      view: { kind: 'customize', page: 'plugin', id: 'recon@local' },
      installedNotice: null,
      pluginsBusy: [],
    });
  });

  it('switches a plugin through the configuration and uninstalls by id', async () => {
    bridge.onRpc('config/value/write', () => ({}));
    bridge.onRpc('plugin/uninstall', () => ({}));
    await appStore.getState().setPluginEnabled(plugin, true);
    await appStore.getState().uninstallPlugin(plugin);
    expect(bridge.methods()).toEqual(['config/value/write', 'plugin/list', 'plugin/uninstall', 'plugin/list']);
    expect(bridge.paramsOf('config/value/write')).toEqual([
      { keyPath: 'plugins.recon@local', value: { enabled: true }, mergeStrategy: 'upsert' },
    ]);
    expect(bridge.paramsOf('plugin/uninstall')).toEqual([{ pluginId: 'recon@local' }]);
  });

  it('leaves the plugin not busy when the switch fails', async () => {
    bridge.onRpc('config/value/write', () => {
      throw 'config is read-only';
    });
    await expect(appStore.getState().setPluginEnabled(plugin, true)).rejects.toBe('config is read-only');
    expect(appStore.getState().pluginsBusy).toEqual([]);
  });
});

describe('marketplace operations', () => {
  const own = (id: string) => ({ id, name: id, installed: true });
  const removed = { name: 'mine', path: '/srv/mine', plugins: [own('a'), own('shared'), own('b'), { id: 'c', installed: false }] };
  const catalog = { marketplaces: [removed, { name: 'other', plugins: [own('shared')] }] };

  it('uninstalls what only it provides, in order, then removes it', async () => {
    bridge.onRpc('plugin/uninstall', () => ({}));
    bridge.onRpc('marketplace/remove', () => ({}));
    await removeMarketplace(catalog, removed);
    expect(bridge.rpc()).toEqual([
      ['plugin/uninstall', { pluginId: 'a' }],
      ['plugin/uninstall', { pluginId: 'b' }],
      ['marketplace/remove', { marketplaceName: 'mine' }],
    ]);
  });

  it('stops at the first failing uninstall', async () => {
    bridge.onRpc('plugin/uninstall', ({ pluginId }) => {
      if (pluginId === 'b') throw 'b is in use';
      return {};
    });
    await expect(removeMarketplace(catalog, removed)).rejects.toBe('b is in use');
    expect(bridge.methods()).toEqual(['plugin/uninstall', 'plugin/uninstall']);
  });

  it('fails an upgrade that lists errors with the first message', async () => {
    bridge.onRpc('marketplace/upgrade', () => ({ errors: [{ message: 'merge conflict' }, { message: 'later' }] }));
    await expect(updateMarketplace(removed)).rejects.toBe('merge conflict');
    bridge.onRpc('marketplace/upgrade', () => ({ errors: [] }));
    await expect(updateMarketplace(removed)).resolves.toBeUndefined();
    expect(bridge.paramsOf('marketplace/upgrade')).toEqual([{ marketplaceName: 'mine' }, { marketplaceName: 'mine' }]);
  });
});

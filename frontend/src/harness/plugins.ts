// The store's plugin actions: install, uninstall and switch, each while the
// plugin counts as busy, each followed by a fresh catalogue.

import type { StoreApi } from 'zustand';
import { installPluginCall, uninstallPluginCall, writePluginEnabled } from '../customize/calls';
import { cleanInstallError, type Marketplace, type Plugin } from '../customize/derived';
import type { AppState, HarnessSlice } from '../store/state';
import { messageOf } from './slice';

type Set = StoreApi<AppState>['setState'];
type Get = StoreApi<AppState>['getState'];

export function createPluginActions(set: Set, get: Get): Pick<HarnessSlice, 'installPlugin' | 'uninstallPlugin' | 'setPluginEnabled'> {
  // Several operations may run at once, even on one plugin: each takes out
  // only its own entry.
  const whileBusy = async (plugin: Plugin, work: () => Promise<void>) => {
    set((s) => ({ pluginsBusy: [...s.pluginsBusy, plugin.id] }));
    try {
      await work();
    } finally {
      set((s) => {
        const at = s.pluginsBusy.indexOf(plugin.id);
        return { pluginsBusy: at < 0 ? s.pluginsBusy : s.pluginsBusy.filter((_, i) => i !== at) };
      });
    }
  };

  return {
    installPlugin: (marketplace: Marketplace, plugin: Plugin) =>
      whileBusy(plugin, async () => {
        set({ pluginProblem: null });
        try {
          await installPluginCall(marketplace, plugin);
        } catch (e) {
          set({ pluginProblem: { id: plugin.id, message: cleanInstallError(messageOf(e)) } });
          get().navigate({ kind: 'customize', page: 'plugin', id: plugin.id });
          return;
        }
        await get().refreshCatalog();
        set({ installedNotice: plugin });
      }),

    uninstallPlugin: (plugin: Plugin) =>
      whileBusy(plugin, async () => {
        await uninstallPluginCall(plugin.id);
        await get().refreshCatalog();
      }),

    setPluginEnabled: (plugin: Plugin, enabled: boolean) =>
      whileBusy(plugin, async () => {
        await writePluginEnabled(plugin.id, enabled);
        await get().refreshCatalog();
      }),
  };
}

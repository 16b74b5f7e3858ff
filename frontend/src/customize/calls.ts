// The harness methods of the Customize screen, one wrapper each, so the
// parameters the harness expects live in one place. "plugin/list" is the
// store's `refreshCatalog`.

import { harnessCall } from '../bridge/commands';
import type { Obj } from '../store/types';
import { marketplaceRef, type Marketplace, type Plugin } from './derived';

export const readPlugin = (marketplace: Marketplace, plugin: Plugin) =>
  harnessCall('plugin/read', { ...marketplaceRef(marketplace), pluginName: plugin.name });

export const installPluginCall = (marketplace: Marketplace, plugin: Plugin) =>
  harnessCall('plugin/install', { ...marketplaceRef(marketplace), pluginName: plugin.name });

export const uninstallPluginCall = (pluginId: string) => harnessCall('plugin/uninstall', { pluginId });

export const writePluginEnabled = (pluginId: string, enabled: boolean) =>
  harnessCall('config/value/write', { keyPath: `plugins.${pluginId}`, value: { enabled }, mergeStrategy: 'upsert' });

export const addMarketplace = (source: string, refName: string) =>
  harnessCall('marketplace/add', refName === '' ? { source } : { source, refName });

export const upgradeMarketplace = (marketplaceName: string) => harnessCall('marketplace/upgrade', { marketplaceName });

export const removeMarketplaceCall = (marketplaceName: string) => harnessCall('marketplace/remove', { marketplaceName });

export const listSkills = (project: string | null) =>
  harnessCall('skills/list', project ? { cwds: [project], forceReload: true } : { forceReload: true });

// `target` names the skill: {name} or {path}, plus `enabled`.
export const writeSkillEnabled = (target: Obj) => harnessCall('skills/config/write', target);

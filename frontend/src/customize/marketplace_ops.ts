// What "Update" and "Remove" of a personal marketplace do. Both fail with a
// plain text, as harness calls do.

import type { Obj } from '../store/types';
import { removeMarketplaceCall, uninstallPluginCall, upgradeMarketplace } from './calls';
import { ownInstalledPlugins, type Marketplace } from './derived';

// An upgrade that lists errors has failed, though the call itself succeeded.
export async function updateMarketplace(marketplace: Marketplace): Promise<void> {
  const result = await upgradeMarketplace(marketplace.name);
  const errors: Obj[] = Array.isArray(result?.errors) ? result.errors : [];
  if (errors.length > 0) throw String(errors[0]?.message ?? 'the marketplace could not be updated');
}

// Uninstalls what only this marketplace provides, one plugin after the
// other, then removes it; the first failure stops the removal.
export async function removeMarketplace(catalog: Obj | null, marketplace: Marketplace): Promise<void> {
  for (const plugin of ownInstalledPlugins(catalog, marketplace)) await uninstallPluginCall(plugin.id);
  await removeMarketplaceCall(marketplace.name);
}

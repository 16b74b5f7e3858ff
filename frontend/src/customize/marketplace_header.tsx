// The head of a personal marketplace: where it comes from, "Update" for
// the ones the harness can pull again, and "Remove" behind a confirmation
// that names the plugins going with it.

import { useState } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import type { Obj } from '../store/types';
import { Spinner } from '../widgets';
import { isUpdatable, marketplaceLabel, marketplacePath, ownInstalledPlugins, pluginLabel, type Marketplace } from './derived';
import { removeMarketplace, updateMarketplace } from './marketplace_ops';

export function MarketplaceHeader({ catalog, marketplace, home }: { catalog: Obj; marketplace: Marketplace; home: string | null }) {
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const refreshCatalog = useAppStore((s) => s.refreshCatalog);
  const path = marketplacePath(marketplace);

  // The catalogue is read again whatever happened: a removal that failed
  // half-way has already uninstalled some plugins.
  const run = async (operation: () => Promise<void>) => {
    setBusy(true);
    setConfirming(false);
    try {
      await operation();
    } catch (e) {
      reportError(e);
    } finally {
      await refreshCatalog().catch(reportError);
      setBusy(false);
    }
  };

  const going = ownInstalledPlugins(catalog, marketplace);
  return (
    <div className="marketplace-head">
      <div className="marketplace-title">
        <h2>{marketplaceLabel(marketplace)}</h2>
        {path !== null && (
          <span className="marketplace-path" title={path}>
            {path}
          </span>
        )}
      </div>
      {busy && <Spinner />}
      {confirming ? (
        <div className="marketplace-confirm">
          {going.length > 0 && <span>{`Also uninstalls ${going.map(pluginLabel).join(', ')}`}</span>}
          <button type="button" className="btn danger" onClick={() => run(() => removeMarketplace(catalog, marketplace))}>
            Remove
          </button>
          <button type="button" className="btn" onClick={() => setConfirming(false)}>
            Keep
          </button>
        </div>
      ) : (
        <div className="marketplace-actions">
          {isUpdatable(marketplace, home) && (
            <button type="button" className="btn" disabled={busy} onClick={() => run(() => updateMarketplace(marketplace))}>
              Update
            </button>
          )}
          <button type="button" className="btn" disabled={busy} onClick={() => setConfirming(true)}>
            Remove
          </button>
        </div>
      )}
    </div>
  );
}

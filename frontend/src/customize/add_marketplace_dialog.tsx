// Adds a marketplace from a Git repository or a folder. Its failure stays
// in the dialog, beside the source the user can correct.

import { useState, type FormEvent } from 'react';
import { reportError } from '../bridge/commands';
import { openDialog } from '../bridge/desktop';
import { messageOf } from '../harness/slice';
import { appStore } from '../store/app_store';
import { useCoveringLayer } from '../store/covering';
import { addMarketplace } from './calls';

export function AddMarketplaceDialog({ onClose }: { onClose: () => void }) {
  useCoveringLayer(true);
  const [source, setSource] = useState('');
  const [refName, setRefName] = useState('');
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const browse = async () => {
    try {
      const picked = await openDialog({ directory: true, title: 'Choose a marketplace folder' });
      if (typeof picked === 'string') setSource(picked);
    } catch (e) {
      reportError(e);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setAdding(true);
    try {
      await addMarketplace(source.trim(), refName.trim());
    } catch (e) {
      setError(messageOf(e));
      setAdding(false);
      return;
    }
    const { refreshCatalog, navigate } = appStore.getState();
    await refreshCatalog().catch(reportError);
    navigate({ kind: 'customize', page: 'plugins', tab: 'personal' });
    onClose();
  };

  return (
    <div className="modal-backdrop">
      <form className="modal" role="dialog" aria-modal="true" aria-label="Add marketplace" onSubmit={submit}>
        <h2>Add a marketplace</h2>
        <p>
          A marketplace is a Git repository or folder with a plugin catalog. Its plugins can run commands on this computer,
          so add only sources you trust.
        </p>
        <div className="form-row">
          <label htmlFor="marketplace-source">Git URL or folder</label>
          <div className="field-with-button">
            <input
              id="marketplace-source"
              className="field"
              autoFocus
              placeholder="owner/repo"
              value={source}
              onChange={(e) => setSource(e.target.value)}
            />
            <button type="button" className="btn" onClick={browse}>
              Browse
            </button>
          </div>
        </div>
        <div className="form-row">
          <label htmlFor="marketplace-ref">Branch or tag (optional)</label>
          <input id="marketplace-ref" className="field" placeholder="main" value={refName} onChange={(e) => setRefName(e.target.value)} />
        </div>
        {error !== null && <div className="error-line selectable dialog-error">{error}</div>}
        <div className="modal-buttons">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={adding || source.trim() === ''}>
            {adding ? 'Adding' : 'Add'}
          </button>
        </div>
      </form>
    </div>
  );
}

// Asks before a plugin goes, since new chats lose what it brings.

import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { useCoveringLayer } from '../store/covering';
import { pluginLabel, type Plugin } from './derived';

export function UninstallDialog({ plugin, onClose }: { plugin: Plugin; onClose: () => void }) {
  useCoveringLayer(true);
  const uninstallPlugin = useAppStore((s) => s.uninstallPlugin);
  return (
    <div className="modal-backdrop">
      <div className="modal" role="alertdialog" aria-modal="true" aria-label="Uninstall plugin">
        <h2>{`Uninstall ${pluginLabel(plugin)}?`}</h2>
        <p>New chats lose its skills and tools. You can install it again from Plugins.</p>
        <div className="modal-buttons">
          <button type="button" className="btn" autoFocus onClick={onClose}>
            Keep
          </button>
          <button
            type="button"
            className="btn danger"
            onClick={() => {
              onClose();
              uninstallPlugin(plugin).catch(reportError);
            }}
          >
            Uninstall
          </button>
        </div>
      </div>
    </div>
  );
}

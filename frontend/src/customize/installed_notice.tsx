// The line that says a plugin is installed, with a shortcut to try it. It
// goes by itself after a while; a newer notice starts the wait again.

import { useEffect } from 'react';
import { useAppStore } from '../store/app_store';
import { CheckIcon } from '../widgets';
import { pluginLabel } from './derived';
import { tryPlugin } from './plugin_row';

export const noticeLifetimeMs = 8000;

export function InstalledNotice() {
  const notice = useAppStore((s) => s.installedNotice);
  const setInstalledNotice = useAppStore((s) => s.setInstalledNotice);

  useEffect(() => {
    if (notice === null) return;
    const timer = setTimeout(() => setInstalledNotice(null), noticeLifetimeMs);
    return () => clearTimeout(timer);
  }, [notice, setInstalledNotice]);

  if (notice === null) return null;
  return (
    <div className="installed-notice" role="status">
      <CheckIcon size={16} />
      <span>{`${pluginLabel(notice)} installed`}</span>
      <button
        type="button"
        className="btn primary"
        onClick={() => {
          setInstalledNotice(null);
          tryPlugin(notice);
        }}
      >
        Try now
      </button>
      <button type="button" className="icon-btn" aria-label="Dismiss" onClick={() => setInstalledNotice(null)}>
        ×
      </button>
    </div>
  );
}

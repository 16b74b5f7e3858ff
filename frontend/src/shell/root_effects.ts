// What the root keeps in step with the native side: the Files pane's folder
// and selection, and, while something runs or the activity panel is open,
// the harness's background terminals.

import { useEffect } from 'react';
import { workspaceFilesView } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { runningJobCount, workspaceFolder } from '../store/derived';

export const terminalRefreshMs = 3000;

export function useFilesViewSync(): void {
  const root = useAppStore(workspaceFolder);
  const selected = useAppStore((s) => s.filesSelected);
  useEffect(() => {
    // What the native side does with a view it cannot use is its own affair.
    workspaceFilesView({ root: root ?? null, selected: selected ?? null }).catch(() => undefined);
  }, [root, selected]);
}

export function useTerminalPolling(): void {
  const polling = useAppStore((s) => s.server.state === 'ready' && (runningJobCount(s) > 0 || s.panelOpen));
  useEffect(() => {
    if (!polling) return;
    const refresh = () => {
      useAppStore.getState().refreshTerminals().catch(() => undefined);
    };
    refresh();
    const timer = setInterval(refresh, terminalRefreshMs);
    return () => clearInterval(timer);
  }, [polling]);
}

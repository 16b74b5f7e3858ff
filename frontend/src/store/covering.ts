// Layers that cover the workspace dock. The embedded browser is a native
// view drawn above the page, so while any modal is up the dock hides it;
// `coveringLayers` counts the modals that are up.

import { useEffect } from 'react';
import { appStore } from './app_store';

// Counts the calling component as a covering layer while it is mounted and
// `shown` is true.
export function useCoveringLayer(shown: boolean): void {
  useEffect(() => {
    if (!shown) return;
    appStore.setState((s) => ({ coveringLayers: s.coveringLayers + 1 }));
    return () => appStore.setState((s) => ({ coveringLayers: Math.max(0, s.coveringLayers - 1) }));
  }, [shown]);
}

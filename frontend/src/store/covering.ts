// The count of the page's own covering layers. The native browser view is
// drawn above the whole page, so anything the page lays over the dock (the
// start-up gate, a dialog, an open menu, the error alert) would sit under a
// remote page; the browser pane hides its view while the count is above 0.

import { useLayoutEffect } from 'react';
import { appStore } from './app_store';

// Counts the caller as one covering layer while `shown` is true. A layout
// effect, so the count rises in the same commit that draws the layer.
export function useCoveringLayer(shown: boolean): void {
  useLayoutEffect(() => {
    if (!shown) return;
    appStore.setState((s) => ({ coveringLayers: s.coveringLayers + 1 }));
    return () => appStore.setState((s) => ({ coveringLayers: s.coveringLayers - 1 }));
  }, [shown]);
}

// What the Browser pane decides from the store: which tab is active, whether
// it is blank, what its tab reads, and whether the native web view may show.

import type { BrowserState, BrowserTab } from '../store/types';

export function activeTab(state: BrowserState): BrowserTab | undefined {
  return state.tabs.find((t) => t.id === state.active);
}

export function isBlankUrl(url: string | undefined): boolean {
  return !url || url === 'about:blank';
}

// The title when there is one, else "New tab" for a blank tab, else the
// address's host (with its port), else the address as it is.
export function tabLabel(tab: BrowserTab): string {
  const title = tab.title.trim();
  if (title !== '') return title;
  if (isBlankUrl(tab.url)) return 'New tab';
  try {
    const host = new URL(tab.url).host;
    if (host !== '') return host;
  } catch {
    // An address that does not parse reads as itself.
  }
  return tab.url;
}

export interface VisibilityInputs {
  paneOpen: boolean;
  confirmingLogout: boolean;
  harnessReady: boolean;
  dragging: boolean;
  blank: boolean;
  // The page's own layers over the dock; the native view is drawn above the
  // whole page, so it must give way to each of them.
  coveringLayers: number;
}

export function webViewShown(v: VisibilityInputs): boolean {
  return v.paneOpen && !v.confirmingLogout && v.harnessReady && !v.dragging && !v.blank && v.coveringLayers === 0;
}

// The embedded browser's pane: its tab strip, its navigation bar and the
// area over which the native side places the active tab's web view. The web
// view is drawn above the whole page, so the pane shows it only while
// nothing of the page's own should be on top (`webViewShown`).

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import {
  browserHide,
  browserHistory,
  browserNavigate,
  browserOpen,
  browserShow,
  browserTabClose,
  browserTabNew,
  browserTabSelect,
  reportError,
} from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { PlusIcon, Spinner } from '../widgets';
import { BackIcon, ForwardIcon, RefreshIcon } from '../widgets/workspace_icons';
import { BarButton, DockTab } from './dock_bar';
import { activeTab, isBlankUrl, tabLabel, webViewShown } from './browser_rules';

// Places or hides the native web view as the visibility rule says: hidden at
// the first evaluation and on each change to hidden; shown with the page
// area's bounds when the rule starts to hold and on every size change of the
// area or the window while it holds.
function useWebViewPlacement(area: React.RefObject<HTMLDivElement | null>, shown: boolean): void {
  useEffect(() => {
    if (!shown) {
      browserHide().catch(() => undefined);
      return;
    }
    const el = area.current;
    if (!el) return;
    let last = '';
    const place = (always: boolean) => {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) return;
      const key = `${r.x},${r.y},${r.width},${r.height}`;
      if (!always && key === last) return;
      last = key;
      browserShow({ x: r.x, y: r.y, width: r.width, height: r.height }).catch(reportError);
    };
    const onWindowResize = () => place(true);
    place(true);
    const observer = new ResizeObserver(() => place(false));
    observer.observe(el);
    window.addEventListener('resize', onWindowResize);
    return () => {
      observer.disconnect();
      window.removeEventListener('resize', onWindowResize);
    };
  }, [area, shown]);
}

function BrowserTabs({ open }: { open: boolean }) {
  const browser = useAppStore((s) => s.browser);
  const strip = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    if (!open) return;
    strip.current?.querySelector('.browser-tab.on')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [open, browser.active, browser.tabs.length]);

  return (
    <div className="dock-bar browser-tabs-bar">
      <div
        className="dock-tabs browser-tabs"
        role="tablist"
        ref={strip}
        onWheel={(e) => {
          if (strip.current) strip.current.scrollLeft += e.deltaY;
        }}
      >
        {browser.tabs.map((tab) => {
          const label = tabLabel(tab);
          const on = tab.id === browser.active;
          return (
            <DockTab
              key={tab.id}
              label={label}
              tooltip={isBlankUrl(tab.url) ? undefined : tab.url}
              on={on}
              className="browser-tab"
              onSelect={() => browserTabSelect(tab.id).catch(reportError)}
              onClose={() => browserTabClose(tab.id).catch(reportError)}
            />
          );
        })}
      </div>
      <BarButton label="New tab" onClick={() => browserTabNew().catch(reportError)}>
        <PlusIcon size={16} />
      </BarButton>
    </div>
  );
}

export function BrowserPane({ open, dragging }: { open: boolean; dragging: boolean }) {
  const tab = useAppStore((s) => activeTab(s.browser));
  const url = tab?.url ?? '';
  const blank = isBlankUrl(url);
  const shown = useAppStore((s) =>
    webViewShown({
      paneOpen: open,
      confirmingLogout: s.confirmingLogout,
      harnessReady: s.server.state === 'ready',
      dragging,
      blank,
      coveringLayers: s.coveringLayers,
    }),
  );
  const area = useRef<HTMLDivElement>(null);
  const address = useRef<HTMLInputElement>(null);
  const [text, setText] = useState('');

  useEffect(() => {
    if (!open) return;
    browserOpen()
      .then((browser) => useAppStore.setState({ browser }))
      .catch(reportError);
  }, [open]);

  useWebViewPlacement(area, shown);

  useEffect(() => {
    setText(blank ? '' : url);
    if (open && blank) address.current?.focus();
  }, [open, tab?.id, url, blank]);

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== 'Enter' || text.trim() === '') return;
    browserNavigate(text).catch(reportError);
  };
  const history = (action: 'back' | 'forward' | 'reload') => browserHistory(action).catch(reportError);

  return (
    <section className="dock-pane browser-pane" aria-label="Browser" hidden={!open}>
      <BrowserTabs open={open} />
      <div className="dock-bar browser-nav">
        <BarButton label="Back" disabled={blank} onClick={() => history('back')}>
          <BackIcon size={16} />
        </BarButton>
        <BarButton label="Forward" disabled={blank} onClick={() => history('forward')}>
          <ForwardIcon size={16} />
        </BarButton>
        <BarButton label="Reload" disabled={blank} onClick={() => history('reload')}>
          {tab?.loading ? <Spinner /> : <RefreshIcon size={16} />}
        </BarButton>
        <input
          ref={address}
          className="browser-address"
          aria-label="Address"
          placeholder="Search or enter an address"
          spellCheck={false}
          value={text}
          onChange={(e) => setText(e.target.value)}
          onFocus={(e) => e.target.select()}
          onKeyDown={onKey}
        />
      </div>
      <div className="browser-page" ref={area}>
        {blank && <div className="dock-empty">Enter an address, or ask Brivane to open a page.</div>}
      </div>
    </section>
  );
}

// The window's own title bar: the window is undecorated, so the page draws
// the title, the dock and panel toggles and the window buttons, and moves
// the window when the bar is dragged.

import type { MouseEvent, ReactNode } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { reportError } from '../bridge/commands';
import { appWindow } from '../bridge/desktop';
import { useAppStore } from '../store/app_store';
import { chatName, runningJobCount } from '../store/derived';
import type { AppState } from '../store/state';
import type { DockPane } from '../store/types';
import { baseName, samePath } from '../lib/paths';
import { FolderIcon, GlobeIcon, PanelRightIcon, ProductMark, SidebarIcon, TerminalIcon } from '../widgets/icons';

const isMac = typeof navigator !== 'undefined' && navigator.userAgent.includes('Mac');

// The title and, for a chat in a project, the project's folder name.
export function titleOf(s: Pick<AppState, 'view' | 'threads' | 'noProjectDir'>): { title: string; folder: string | null } {
  switch (s.view.kind) {
    case 'scheduled':
      return { title: 'Scheduled', folder: null };
    case 'settings':
      return { title: 'Settings', folder: null };
    case 'customize':
      return { title: 'Customize', folder: null };
    case 'thread': {
      const thread = s.threads[s.view.id];
      const cwd = thread?.cwd;
      const folder = cwd && !samePath(cwd, s.noProjectDir) ? baseName(cwd) : null;
      return { title: chatName(thread), folder };
    }
    default:
      return { title: '', folder: null };
  }
}

const dockButtons: { pane: DockPane; label: string; icon: ReactNode }[] = [
  { pane: 'terminal', label: 'Terminal', icon: <TerminalIcon /> },
  { pane: 'browser', label: 'Browser', icon: <GlobeIcon /> },
  { pane: 'files', label: 'Files', icon: <FolderIcon /> },
];

// Ten-unit line glyphs of the window buttons.
const glyph = (path: string) => (
  <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
    <path d={path} stroke="currentColor" strokeWidth="1" fill="none" shapeRendering="crispEdges" />
  </svg>
);

function WindowControls() {
  return (
    <div className="win-controls">
      <button type="button" className="win-btn" aria-label="Minimize" title="Minimize" onClick={() => appWindow.minimize().catch(reportError)}>
        {glyph('M0 5.5h10')}
      </button>
      <button type="button" className="win-btn" aria-label="Maximize" title="Maximize" onClick={() => appWindow.toggleMaximize().catch(reportError)}>
        {glyph('M0.5 0.5h9v9h-9z')}
      </button>
      <button type="button" className="win-btn close" aria-label="Close" title="Close" onClick={() => appWindow.close().catch(reportError)}>
        {glyph('M0 0l10 10M10 0L0 10')}
      </button>
    </div>
  );
}

// Presses on the bar itself (not on its buttons) move the window; a double
// press maximizes or restores it.
function isDragTarget(event: MouseEvent): boolean {
  return event.button === 0 && !(event.target as Element).closest('button, input, a, [role="menu"]');
}

export function TitleBar() {
  const { title, folder } = useAppStore(useShallow(titleOf));
  const jobs = useAppStore(runningJobCount);
  const dock = useAppStore((s) => s.dock);
  const panelOpen = useAppStore((s) => s.panelOpen);
  const { toggleSidebar, toggleDock, togglePanel, openPanel } = useAppStore.getState();

  return (
    <header
      className={isMac ? 'titlebar mac' : 'titlebar'}
      onMouseDown={(event) => {
        if (!isDragTarget(event)) return;
        // Once the window manager has the pointer the page never sees a
        // double click, so the second press itself toggles.
        if (event.detail === 2) appWindow.dragRegionMaximize().catch(reportError);
        else appWindow.startDragging().catch(() => undefined);
      }}
    >
      <div className="titlebar-left">
        <span className="titlebar-mark">
          <ProductMark size={22} />
        </span>
        <button type="button" className="icon-btn" aria-label="Toggle sidebar" title="Toggle sidebar" onClick={toggleSidebar}>
          <SidebarIcon />
        </button>
      </div>
      <div className="titlebar-title" title={folder ? `${title} — ${folder}` : title}>
        {title}
        {folder && <span className="titlebar-folder">{folder}</span>}
      </div>
      <div className="titlebar-right">
        <div className="titlebar-tools">
          {jobs > 0 && (
            <button type="button" className="jobs-pill" onClick={() => openPanel('jobs')}>
              <span className="pulse-dot" />
              {jobs} running
            </button>
          )}
          {dockButtons.map(({ pane, label, icon }) => (
            <button
              key={pane}
              type="button"
              className={dock === pane ? 'icon-btn on' : 'icon-btn'}
              aria-label={label}
              aria-pressed={dock === pane}
              title={label}
              onClick={() => toggleDock(pane)}
            >
              {icon}
            </button>
          ))}
          <button
            type="button"
            className={panelOpen ? 'icon-btn on' : 'icon-btn'}
            aria-label="Toggle activity panel"
            aria-pressed={panelOpen}
            title="Toggle activity panel"
            onClick={togglePanel}
          >
            <PanelRightIcon />
          </button>
        </div>
        {!isMac && <WindowControls />}
      </div>
    </header>
  );
}

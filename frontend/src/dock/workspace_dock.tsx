// The right-hand column of terminals, the embedded browser and the file
// explorer. Each pane mounts the first time it opens and then stays, hidden
// while another pane or none is open, so terminals keep receiving output
// and the browser pane keeps enforcing when its web view may show.

import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { useAppStore } from '../store/app_store';
import type { DockPane } from '../store/types';
import { BrowserPane } from './browser_pane';
import { dragWidth, readDockWidth, writeDockWidth } from './dock_width';
import { FilesPane } from './files_pane';
import { TerminalPane } from './terminal_pane';
import './dock.css';

export function WorkspaceDock() {
  const dock = useAppStore((s) => s.dock);
  const [width, setWidth] = useState(readDockWidth);
  const [dragging, setDragging] = useState(false);
  const [opened, setOpened] = useState<ReadonlySet<DockPane>>(() => new Set(dock ? [dock] : []));
  if (dock !== null && !opened.has(dock)) setOpened(new Set([...opened, dock]));

  const written = useRef(width);
  useEffect(() => {
    if (written.current === width) return;
    written.current = width;
    writeDockWidth(width);
  }, [width]);

  const onDown = (e: PointerEvent<HTMLDivElement>) => {
    e.currentTarget.setPointerCapture(e.pointerId);
    setDragging(true);
  };
  const onMove = (e: PointerEvent<HTMLDivElement>) => {
    if (dragging) setWidth(dragWidth(window.innerWidth, e.clientX));
  };
  const onUp = (e: PointerEvent<HTMLDivElement>) => {
    if (e.currentTarget.hasPointerCapture(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    setDragging(false);
  };

  return (
    <aside className={dragging ? 'dock dragging' : 'dock'} aria-label="Workspace" style={{ width }}>
      <div
        className="dock-handle"
        role="separator"
        aria-orientation="vertical"
        aria-label="Resize the workspace"
        onPointerDown={onDown}
        onPointerMove={onMove}
        onPointerUp={onUp}
        onPointerCancel={onUp}
      />
      {opened.has('terminal') && <TerminalPane open={dock === 'terminal'} />}
      {opened.has('browser') && <BrowserPane open={dock === 'browser'} dragging={dragging} />}
      {opened.has('files') && <FilesPane open={dock === 'files'} />}
    </aside>
  );
}

// The main window's frame: title bar over a row of rail, sidebar, the main
// view, the activity panel and the dock; the error alert, the log-out
// question and the start-up gate over everything.

import { useState } from 'react';
import { useAppStore } from '../store/app_store';
import { ErrorAlert } from './error_alert';
import { HomeScreen } from './home_screen';
import { LogoutDialog } from './logout_dialog';
import { Rail } from './rail';
import { useFilesViewSync, useTerminalPolling } from './root_effects';
import {
  ActivityPanel,
  ChatView,
  CustomizeScreen,
  CustomizeSidebar,
  Dock,
  ScheduledScreen,
  SettingsScreen,
  WorkspaceApprovalStrip,
} from './screens';
import { useShortcuts } from './shortcuts';
import { Sidebar } from './sidebar';
import { StartupGate } from './startup_gate';
import { TitleBar } from './title_bar';

function MainView() {
  const view = useAppStore((s) => s.view);
  switch (view.kind) {
    case 'thread':
      // A new instance per chat, so nothing of one chat leaks into another.
      return <ChatView key={view.id} threadId={view.id} />;
    case 'scheduled':
      return <ScheduledScreen />;
    case 'customize':
      return <CustomizeScreen />;
    case 'settings':
      return <SettingsScreen />;
    default:
      return <HomeScreen />;
  }
}

function SidebarColumn() {
  const kind = useAppStore((s) => s.view.kind);
  const open = useAppStore((s) => s.sidebarOpen);
  if (!open || kind === 'settings') return null;
  return kind === 'customize' ? <CustomizeSidebar /> : <Sidebar />;
}

// The dock mounts the first time a pane opens and then stays, hidden while
// closed, so its terminals and browser keep their state.
function DockColumn() {
  const dock = useAppStore((s) => s.dock);
  const [opened, setOpened] = useState(false);
  if (dock !== null && !opened) setOpened(true);
  if (!opened && dock === null) return null;
  return (
    <div className="dock-slot" hidden={dock === null}>
      <Dock />
    </div>
  );
}

export function AppRoot() {
  const panelOpen = useAppStore((s) => s.panelOpen);
  const confirmingLogout = useAppStore((s) => s.confirmingLogout);
  useFilesViewSync();
  useTerminalPolling();
  useShortcuts();

  return (
    <div className="app">
      <TitleBar />
      <div className="app-row">
        <Rail />
        <SidebarColumn />
        <main className="main-col">
          <WorkspaceApprovalStrip />
          <MainView />
        </main>
        {panelOpen && <ActivityPanel />}
        <DockColumn />
      </div>
      {confirmingLogout && <LogoutDialog />}
      <StartupGate />
      <ErrorAlert />
    </div>
  );
}

// Where the screens built in other folders join the frame. Each entry names
// the component by its own name; until its folder lands it stands in as an
// empty view, so the rail and sidebar entries already lead somewhere.

export { ChatView, UserBubble } from '../chat';
export { Composer } from '../composer';

// The scheduled automations screen.
export function ScheduledScreen() {
  return <div className="main-view" />;
}

// Settings, with its own list of sections.
export function SettingsScreen() {
  return <div className="main-view" />;
}

// Plugins and skills; `CustomizeSidebar` takes the sidebar's place.
export function CustomizeScreen() {
  return <div className="main-view" />;
}

export function CustomizeSidebar() {
  return <aside className="sidebar" aria-label="Customize" />;
}

// The right-hand panel of activity, changes and jobs.
export function ActivityPanel() {
  return <aside className="panel" aria-label="Activity panel" />;
}

// The dock of terminals, browser and files.
export function Dock() {
  return null;
}

// The strip of workspace approvals above the main view.
export { ApprovalStrip as WorkspaceApprovalStrip } from '../workspace_approvals/approval_strip';

// The rail's lower controls.
export function UpdateButton() {
  return null;
}

export function UsagePopover() {
  return null;
}

export function UserMenu() {
  return null;
}

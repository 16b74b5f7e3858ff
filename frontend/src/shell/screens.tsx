// Where the screens built in other folders join the frame. Each entry names
// the component by its own name.

import { lazy, Suspense } from 'react';

export { ChatView, UserBubble } from '../chat';
export { Composer } from '../composer';

export { ScheduledScreen } from '../scheduled';

// Settings, with its own list of pages.
export { SettingsScreen } from '../settings';

// Plugins and skills; `CustomizeSidebar` takes the sidebar's place.
export { CustomizeScreen, CustomizeSidebar } from '../customize';

// The right-hand panel of activity, changes and jobs.
export { ActivityPanel } from '../activity';

// The dock of terminals, browser and files.
// It loads on its first opening, so the terminal widget stays off the
// page's start.
const WorkspaceDock = lazy(() => import('../dock').then((m) => ({ default: m.WorkspaceDock })));

export function Dock() {
  return (
    <Suspense fallback={null}>
      <WorkspaceDock />
    </Suspense>
  );
}

// The strip of workspace approvals above the main view.
export { ApprovalStrip as WorkspaceApprovalStrip } from '../workspace_approvals/approval_strip';

// The rail's lower controls.
export { UpdateButton, UsagePopover, UserMenu } from '../rail';

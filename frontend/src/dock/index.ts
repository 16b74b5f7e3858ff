// The workspace dock: terminals, the embedded browser and the file explorer.
export { WorkspaceDock } from './workspace_dock';

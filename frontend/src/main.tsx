// The main page: its listeners first, so no harness event is missed, then
// the frame. The first render does not wait for the start-up sync; the gate
// shows the harness's state until it is ready.

import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { reportError } from './bridge/commands';
import { AppRoot } from './shell/app_root';
import { ErrorBoundary } from './shell/error_boundary';
import { startApp } from './store/listeners';
import './theme/index.css';

startApp().catch(reportError);

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <AppRoot />
      </ErrorBoundary>
    </StrictMode>,
  );
}

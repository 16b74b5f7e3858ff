// The main page: its listeners first, so no harness event is missed, then
// the frame. The first render does not wait for the start-up sync; the gate
// shows the harness's state until it is ready.
//
// The frame and everything it draws (React's renderer, the screens, the
// Markdown stack) load as a chunk of their own, so the listeners go out as
// soon as the small store has run instead of after the whole interface has
// been parsed.

import { reportError } from './bridge/commands';
import { startApp } from './store/listeners';
import './theme/index.css';

startApp().catch(reportError);

async function renderFrame(root: HTMLElement): Promise<void> {
  const [{ StrictMode }, { createRoot }, { AppRoot }, { ErrorBoundary }] = await Promise.all([
    import('react'),
    import('react-dom/client'),
    import('./shell/app_root'),
    import('./shell/error_boundary'),
  ]);
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <AppRoot />
      </ErrorBoundary>
    </StrictMode>,
  );
}

const root = document.getElementById('root');
if (root) renderFrame(root).catch(reportError);

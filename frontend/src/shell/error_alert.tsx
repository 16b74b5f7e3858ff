// The latest error, as a bar at the bottom of the window until dismissed.

import { useAppStore } from '../store/app_store';
import { useCoveringLayer } from '../store/covering';

export function ErrorAlert() {
  const error = useAppStore((s) => s.error);
  const setError = useAppStore((s) => s.setError);
  useCoveringLayer(error !== null);
  if (error === null) return null;
  return (
    <div className="error-alert" role="alert">
      <span className="error-alert-text">{error}</span>
      <button type="button" className="icon-btn" aria-label="Dismiss" title="Dismiss" onClick={() => setError(null)}>
        ×
      </button>
    </div>
  );
}

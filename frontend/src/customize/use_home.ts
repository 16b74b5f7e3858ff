import { useAppStore } from '../store/app_store';

// The harness home while the harness is ready, else unknown.
export function useHome(): string | null {
  return useAppStore((s) => (s.server.state === 'ready' ? s.server.home : null));
}

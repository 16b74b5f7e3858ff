import { useEffect, useState } from 'react';

// The current time in milliseconds, refreshed every `everyMs` while the
// caller is mounted, so "5m ago" labels move on by themselves.
export function useNow(everyMs: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}

import { useEffect, useState } from 'react';

// The current time in milliseconds, redrawn every second while the caller
// is mounted and only then.
export function useNow(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

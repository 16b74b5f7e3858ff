// Short time formats of lists and cards.

const minute = 60;
const hour = 60 * minute;
const day = 24 * hour;
const week = 7 * day;

// How long ago a time in seconds since the epoch was: "now", "{m}m",
// "{h}h", "{d}d" in whole units, else the short month and day.
export function formatAgo(seconds: number, nowMs: number = Date.now()): string {
  const elapsed = nowMs / 1000 - seconds;
  if (elapsed < minute) return 'now';
  if (elapsed < hour) return `${Math.floor(elapsed / minute)}m`;
  if (elapsed < day) return `${Math.floor(elapsed / hour)}h`;
  if (elapsed < week) return `${Math.floor(elapsed / day)}d`;
  return new Date(seconds * 1000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

// A time in milliseconds as the short month, day, hour and two-digit
// minute in the user's locale.
export function formatDateTime(ms: number): string {
  return new Date(ms).toLocaleString(undefined, { month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit' });
}

// Looking names up under a folder through `fs_find`, batched and cached.
// Every Markdown text that renders within the same short window shares
// one call per folder; a found file is trusted for the page's life, a miss
// only briefly, since the agent may be about to create it.

import { fsFind } from '../bridge/commands';

export const missTrustMs = 5000;
export const batchWaitMs = 120;

interface CacheEntry {
  path: string | null;
  at: number;
}

export const fileLookupCache = new Map<string, CacheEntry>();

interface Waiting {
  names: Set<string>;
  done: Promise<void>;
}

const waiting = new Map<string, Waiting>();

const cacheKey = (folder: string, name: string) => `${folder}\0${name}`;

function isFresh(folder: string, name: string, now: number): boolean {
  const entry = fileLookupCache.get(cacheKey(folder, name));
  if (!entry) return false;
  return entry.path !== null || now - entry.at < missTrustMs;
}

// Asks for `names` under `folder` with whatever else arrives for the same
// folder in the next moment. Resolves once the answer is in the cache, or
// once the lookup has failed (nothing is cached then).
export function lookupBatch(folder: string, names: string[]): Promise<void> {
  const pending = waiting.get(folder);
  if (pending) {
    for (const n of names) pending.names.add(n);
    return pending.done;
  }
  const batch: Waiting = { names: new Set(names), done: Promise.resolve() };
  batch.done = new Promise<void>((resolve) => {
    setTimeout(() => {
      waiting.delete(folder);
      const asked = [...batch.names];
      fsFind(folder, asked).then(
        (answer) => {
          const at = Date.now();
          for (const name of asked) {
            const value = answer && Object.prototype.hasOwnProperty.call(answer, name) ? answer[name] : null;
            fileLookupCache.set(cacheKey(folder, name), {
              path: typeof value === 'string' && value !== '' ? value : null,
              at,
            });
          }
          resolve();
        },
        (error) => {
          console.warn(`looking up files under ${folder}:`, error);
          resolve();
        },
      );
    }, batchWaitMs);
  });
  waiting.set(folder, batch);
  return batch.done;
}

// The absolute paths of those `names` that the cache holds as found, with
// no lookup.
export function cachedPaths(folder: string, names: readonly string[]): Map<string, string> {
  const found = new Map<string, string>();
  for (const name of names) {
    const path = fileLookupCache.get(cacheKey(folder, name))?.path;
    if (path) found.set(name, path);
  }
  return found;
}

// The absolute paths of those `names` that exist under `folder`, from the
// cache where it can be trusted, else after a lookup.
export async function resolvePaths(folder: string, names: string[]): Promise<Map<string, string>> {
  const now = Date.now();
  const needed = names.filter((n) => !isFresh(folder, n, now));
  if (needed.length > 0) await lookupBatch(folder, needed);
  return cachedPaths(folder, names);
}

// Forgets every answer; tests start each case from a fresh page.
export function resetFileLookups(): void {
  fileLookupCache.clear();
  waiting.clear();
}

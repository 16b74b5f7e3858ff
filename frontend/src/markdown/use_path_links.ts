// The files named in one Markdown text that exist under the chat's folder,
// kept current as the text streams in.

import { useEffect, useMemo, useState } from 'react';
import { cachedPaths, resolvePaths } from './file_lookup';
import { inLaterFrame } from './frame_queue';
import { pathCandidates } from './path_candidates';

const none: ReadonlyMap<string, string> = new Map();

function sameMap(a: ReadonlyMap<string, string>, b: ReadonlyMap<string, string>): boolean {
  if (a.size !== b.size) return false;
  for (const [name, path] of a) {
    if (b.get(name) !== path) return false;
  }
  return true;
}

export function usePathLinks(folder: string | null | undefined, text: string): ReadonlyMap<string, string> {
  const candidates = useMemo(() => pathCandidates(text), [text]);
  // Streaming changes the text far more often than its list of names.
  const key = candidates.join('\0');
  // Names the cache already answers link from the first render: a streamed
  // message names the same files again and again, and rendering each new
  // piece a second time once its lookup answered would double its cost.
  const [known, setKnown] = useState<ReadonlyMap<string, string>>(() =>
    folder && candidates.length > 0 ? cachedPaths(folder, candidates) : none,
  );

  useEffect(() => {
    if (!folder || key === '') return;
    let current = true;
    let takeBack = () => {};
    resolvePaths(folder, key.split('\0')).then((found) => {
      // An answer for an older text or another folder is dropped; the last
      // map stays shown until a newer one arrives, and an answer that
      // changes nothing keeps it, so the text does not render again. The
      // links can wait: the text renders again with them in a frame that a
      // stream's deltas leave free, so a streaming message's growing end
      // is not rendered twice a frame, once for its words and once for
      // their links.
      if (!current) return;
      takeBack = inLaterFrame(() => {
        if (current) setKnown((old) => (sameMap(old, found) ? old : found));
      });
    });
    return () => {
      current = false;
      takeBack();
    };
  }, [folder, key]);

  return folder ? known : none;
}

// The files named in one Markdown text that exist under the chat's folder,
// kept current as the text streams in.

import { useEffect, useMemo, useState } from 'react';
import { resolvePaths } from './file_lookup';
import { pathCandidates } from './path_candidates';

const none: ReadonlyMap<string, string> = new Map();

export function usePathLinks(folder: string | null | undefined, text: string): ReadonlyMap<string, string> {
  const candidates = useMemo(() => pathCandidates(text), [text]);
  // Streaming changes the text far more often than its list of names.
  const key = candidates.join('\0');
  const [known, setKnown] = useState<ReadonlyMap<string, string>>(none);

  useEffect(() => {
    if (!folder || key === '') return;
    let current = true;
    resolvePaths(folder, key.split('\0')).then((found) => {
      // An answer for an older text or another folder is dropped; the last
      // map stays shown until a newer one arrives.
      if (current) setKnown(found);
    });
    return () => {
      current = false;
    };
  }, [folder, key]);

  return folder ? known : none;
}

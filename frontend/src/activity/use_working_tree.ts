// The Changes tab's view of the git working tree. Each call remembers the
// folder it was made for: an answer or failure for a folder the tab no
// longer shows is dropped, since the user has moved on. Calls for the same
// folder may overlap (the refresh button); the answer that arrives last is
// the one shown.

import { useCallback, useEffect, useRef, useState } from 'react';
import { gitWorkingTree, reportError } from '../bridge/commands';
import type { WorkingTree } from '../store/types';

export interface WorkingTreeView {
  // The last answer for the current folder, or null before the first one.
  tree: WorkingTree | null;
  // Whether a call for the current folder is under way.
  refreshing: boolean;
  refresh: () => void;
}

export function useWorkingTree(folder: string | null): WorkingTreeView {
  const current = useRef(folder);
  current.current = folder;
  const running = useRef(new Map<string, number>());
  const [answer, setAnswer] = useState<{ folder: string; tree: WorkingTree } | null>(null);
  const [, setCalls] = useState(0);

  const track = (path: string, delta: number) => {
    const n = (running.current.get(path) ?? 0) + delta;
    if (n > 0) running.current.set(path, n);
    else running.current.delete(path);
    setCalls((c) => c + 1);
  };

  const refresh = useCallback(() => {
    const path = current.current;
    if (!path) return;
    track(path, 1);
    gitWorkingTree(path).then(
      (tree) => {
        if (current.current === path) setAnswer({ folder: path, tree });
      },
      (error) => {
        if (current.current === path) reportError(error);
      },
    ).finally(() => track(path, -1));
  }, []);

  // Forget a shown answer once its folder is left behind.
  useEffect(() => {
    setAnswer((a) => (a && a.folder !== folder ? null : a));
  }, [folder]);

  return {
    tree: answer && answer.folder === folder ? answer.tree : null,
    refreshing: folder !== null && (running.current.get(folder) ?? 0) > 0,
    refresh,
  };
}

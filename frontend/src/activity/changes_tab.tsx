// What the open chat has edited, and the project's git working tree.

import { useEffect, useMemo, useState } from 'react';
import { DiffCounts, DiffLines, FileDiff, splitDiffByFile, type FileDiffData } from '../markdown';
import { baseName } from '../lib/paths';
import { useAppStore } from '../store/app_store';
import { runningTurn, workspaceFolder } from '../store/derived';
import type { Turn, WorkingTree } from '../store/types';
import { CaretDownIcon, CaretRightIcon } from '../widgets';
import { RefreshIcon } from '../widgets/workspace_icons';
import { relativeToFolder, sessionChanges } from './changes';
import { PanelEmpty } from './panel_empty';
import { useWorkingTree } from './use_working_tree';

// Changes and files open by themselves only when there are few of them.
export const openAtStartLimit = 3;
export const untrackedLimit = 100;

type Segment = 'session' | 'tree';

const noTurns: Turn[] = [];

function SessionChanges({ turns, folder }: { turns: Turn[]; folder: string | null }) {
  const changes = useMemo(() => sessionChanges(turns), [turns]);
  if (changes.length === 0) return <PanelEmpty>Files the harness edits in this chat show up here.</PanelEmpty>;
  return (
    <div className="changes-list">
      {changes.map((c) => (
        <FileDiff
          key={c.path}
          path={relativeToFolder(folder, c.path)}
          diff={c.diff}
          tag={c.kind}
          openAtStart={changes.length <= openAtStartLimit}
        />
      ))}
    </div>
  );
}

function TreeFile({ file, openAtStart }: { file: FileDiffData; openAtStart: boolean }) {
  const [open, setOpen] = useState(openAtStart);
  return (
    <div className={open ? 'file-diff open' : 'file-diff'}>
      <button type="button" className="file-diff-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span className="file-diff-caret">{open ? <CaretDownIcon size={14} /> : <CaretRightIcon size={14} />}</span>
        <span className="file-diff-path" title={file.path}>
          {file.path}
        </span>
        <span className="file-diff-space" />
        <DiffCounts added={file.added} removed={file.removed} />
      </button>
      {open && <DiffLines lines={file.lines} />}
    </div>
  );
}

function TreeAnswer({ tree, folder, refreshing }: { tree: WorkingTree; folder: string; refreshing: boolean }) {
  const files = useMemo(() => splitDiffByFile(tree.diff), [tree.diff]);
  if (!tree.isRepo) return <PanelEmpty>{`${baseName(folder)} is not a git repository.`}</PanelEmpty>;
  const untracked = tree.untracked;
  let meta = `${tree.branch ?? 'detached'} · ${files.length} changed`;
  if (untracked.length > 0) meta += ` · ${untracked.length} untracked`;
  if (refreshing) meta += ' · refreshing';
  return (
    <div className="changes-list">
      <div className="panel-small tree-meta">{meta}</div>
      {tree.truncated && <div className="tree-warning">Diff truncated at 4 MB.</div>}
      {files.length === 0 && untracked.length === 0 && <PanelEmpty>Working tree is clean.</PanelEmpty>}
      {files.map((f, i) => (
        <TreeFile key={`${i}:${f.path}`} file={f} openAtStart={files.length <= openAtStartLimit} />
      ))}
      {untracked.length > 0 && (
        <ul className="untracked">
          {untracked.slice(0, untrackedLimit).map((path) => (
            <li key={path}>
              <span className="tag">new</span>
              <span className="untracked-path" title={path}>
                {path}
              </span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function ChangesTab() {
  const threadId = useAppStore((s) => (s.view.kind === 'thread' ? s.view.id : null));
  const folder = useAppStore(workspaceFolder);
  const turns = useAppStore((s) => (threadId ? (s.states[threadId]?.turns ?? noTurns) : noTurns));
  const running = useAppStore((s) => (threadId ? runningTurn(s.states[threadId]) !== undefined : false));
  const [segment, setSegment] = useState<Segment>(threadId ? 'session' : 'tree');
  const count = useMemo(() => sessionChanges(turns).length, [turns]);
  const { tree, refreshing, refresh } = useWorkingTree(folder);
  const showTree = segment === 'tree';
  // Read on these occasions only, never on a timer: the segment chosen, the
  // folder changed, a running turn ended.
  useEffect(() => {
    if (showTree && !running) refresh();
  }, [showTree, folder, running, refresh]);

  return (
    <div className="panel-tab-body">
      <div className="changes-bar">
        <div className="segments" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={segment === 'session'}
            className={segment === 'session' ? 'segment on' : 'segment'}
            onClick={() => setSegment('session')}
          >
            {count > 0 ? `This chat (${count})` : 'This chat'}
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={segment === 'tree'}
            className={segment === 'tree' ? 'segment on' : 'segment'}
            onClick={() => setSegment('tree')}
          >
            Working tree
          </button>
        </div>
        {showTree && (
          <button type="button" className="icon-btn" aria-label="Refresh" title="Refresh" onClick={refresh}>
            <RefreshIcon size={16} />
          </button>
        )}
      </div>
      {!showTree ? (
        <SessionChanges turns={turns} folder={folder} />
      ) : !folder ? (
        <PanelEmpty>Choose a project to see its working tree.</PanelEmpty>
      ) : (
        tree && <TreeAnswer tree={tree} folder={folder} refreshing={refreshing} />
      )}
    </div>
  );
}

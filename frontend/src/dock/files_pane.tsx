// The file explorer of the workspace folder: a lazily listed tree, the
// selected file's ancestors opened for it, and its preview below.

import { useCallback, useEffect, useRef, useState } from 'react';
import { fsList, reportError } from '../bridge/commands';
import { baseName } from '../lib/paths';
import { useAppStore } from '../store/app_store';
import { workspaceFolder } from '../store/derived';
import type { Entry } from '../store/types';
import { CaretDownIcon, CaretRightIcon } from '../widgets';
import { ClosedFolderIcon, FileIcon, RefreshIcon } from '../widgets/workspace_icons';
import { BarButton } from './dock_bar';
import { FilePreview } from './file_preview';
import { revealChain } from './files_rules';

interface Tree {
  listings: Map<string, Entry[]>;
  expanded: Set<string>;
}

const emptyTree = (): Tree => ({ listings: new Map(), expanded: new Set() });

// The listing cache and the expanded set of one folder. A listing that
// arrives after the folder changed belongs to the old tree and is dropped.
function useTree(folder: string | null) {
  const [tree, setTree] = useState<Tree>(emptyTree);
  const current = useRef(folder);
  current.current = folder;

  const list = useCallback((path: string, onError: (error: unknown) => void) => {
    const owner = current.current;
    fsList(path).then((entries) => {
      if (current.current !== owner) return;
      setTree((t) => ({ ...t, listings: new Map(t.listings).set(path, entries) }));
    }, onError);
  }, []);

  const setExpanded = useCallback((paths: string[], open: boolean) => {
    setTree((t) => {
      const expanded = new Set(t.expanded);
      for (const p of paths) {
        if (open) expanded.add(p);
        else expanded.delete(p);
      }
      return { ...t, expanded };
    });
  }, []);

  const reset = useCallback(() => setTree(emptyTree()), []);
  return { tree, list, setExpanded, reset };
}

const ignore = () => undefined;

function Rows({ path, depth, tree, onDir }: { path: string; depth: number; tree: Tree; onDir: (e: Entry) => void }) {
  const selected = useAppStore((s) => s.filesSelected);
  const setSelected = useAppStore((s) => s.setFilesSelected);
  const entries = tree.listings.get(path) ?? [];
  return (
    <>
      {entries.map((e) => {
        const open = e.isDir && tree.expanded.has(e.path);
        return (
          <div key={e.path} role="none">
            <button
              type="button"
              role="treeitem"
              className={e.path === selected ? 'file-row on' : 'file-row'}
              style={{ paddingLeft: 6 + 14 * depth }}
              title={e.path}
              aria-expanded={e.isDir ? open : undefined}
              aria-selected={e.path === selected}
              onClick={() => (e.isDir ? onDir(e) : setSelected(e.path))}
            >
              {e.isDir ? (
                <>
                  <span className="file-chevron">{open ? <CaretDownIcon size={12} /> : <CaretRightIcon size={12} />}</span>
                  <ClosedFolderIcon size={15} className="file-icon dir" />
                </>
              ) : (
                <>
                  <span className="file-chevron" />
                  <FileIcon size={15} className="file-icon" />
                </>
              )}
              <span className="file-name">{e.name}</span>
            </button>
            {open && <Rows path={e.path} depth={depth + 1} tree={tree} onDir={onDir} />}
          </div>
        );
      })}
    </>
  );
}

export function FilesPane({ open }: { open: boolean }) {
  const folder = useAppStore(workspaceFolder);
  const selected = useAppStore((s) => s.filesSelected);
  const { tree, list, setExpanded, reset } = useTree(folder);
  const expanded = useRef(tree.expanded);
  expanded.current = tree.expanded;

  useEffect(() => {
    reset();
    if (folder) list(folder, reportError);
  }, [folder, list, reset]);

  useEffect(() => {
    if (!folder || !selected) return;
    const chain = revealChain(folder, selected);
    setExpanded(chain, true);
    for (const dir of chain) list(dir, ignore);
  }, [folder, selected, list, setExpanded]);

  const onDir = (e: Entry) => {
    if (expanded.current.has(e.path)) {
      setExpanded([e.path], false);
    } else {
      setExpanded([e.path], true);
      list(e.path, reportError);
    }
  };

  const refresh = () => {
    if (!folder) return;
    list(folder, reportError);
    for (const dir of expanded.current) list(dir, reportError);
  };

  return (
    <section className="dock-pane files-pane" aria-label="Files" hidden={!open}>
      <div className="dock-bar">
        <span className="dock-bar-title" title={folder ?? undefined}>
          {folder ? baseName(folder) : 'Files'}
        </span>
        <BarButton label="Refresh" disabled={!folder} onClick={refresh}>
          <RefreshIcon size={16} />
        </BarButton>
      </div>
      {!folder ? (
        <div className="dock-empty">Choose a project to browse its files.</div>
      ) : (
        <div className="files-body">
          <div className={selected ? 'file-tree split' : 'file-tree'} role="tree" aria-label={baseName(folder)}>
            <Rows path={folder} depth={0} tree={tree} onDir={onDir} />
          </div>
          {selected && <FilePreview path={selected} />}
        </div>
      )}
    </section>
  );
}

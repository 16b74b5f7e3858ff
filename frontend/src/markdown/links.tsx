// Links in agent text: files of the project open in the dock's Files pane,
// web addresses in the dock's browser; the page itself never navigates.

import type { ReactNode } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';

export function FileLink({ path, children }: { path: string; children?: ReactNode }) {
  const openFile = useAppStore((s) => s.openFile);
  return (
    <button type="button" className="file-link" title={path} onClick={() => openFile(path)}>
      {children}
    </button>
  );
}

export function WebLink({ href, children }: { href: string; children?: ReactNode }) {
  const openWebLink = useAppStore((s) => s.openWebLink);
  return (
    <a
      className="web-link"
      href={href}
      title={href}
      onClick={(event) => {
        event.preventDefault();
        openWebLink(href).catch(reportError);
      }}
    >
      {children}
    </a>
  );
}

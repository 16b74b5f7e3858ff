// The selected file: its name, size and the two actions, then its text, its
// image or a note.

import { useEffect, useState } from 'react';
import { errorText, fsPreview, reportError } from '../bridge/commands';
import { revealInFolder } from '../bridge/desktop';
import { baseName } from '../lib/paths';
import type { Preview } from '../store/types';
import { CopyIcon } from '../widgets';
import { RevealIcon } from '../widgets/workspace_icons';
import { BarButton } from './dock_bar';
import { formatSize } from './files_rules';

type Shown = { preview: Preview } | { error: string } | null;

export function FilePreview({ path }: { path: string }) {
  const [shown, setShown] = useState<Shown>(null);

  useEffect(() => {
    let current = true;
    setShown(null);
    fsPreview(path).then(
      (preview) => current && setShown({ preview }),
      (error) => current && setShown({ error: errorText(error) }),
    );
    return () => {
      current = false;
    };
  }, [path]);

  const name = baseName(path);
  const preview = shown && 'preview' in shown ? shown.preview : null;
  return (
    <div className="file-preview">
      <div className="file-preview-head">
        <span className="file-preview-name" title={path}>
          {name}
        </span>
        {preview && <span className="file-preview-size">{formatSize(preview.size)}</span>}
        <span className="file-preview-space" />
        <BarButton label="Copy path" onClick={() => navigator.clipboard.writeText(path).catch(reportError)}>
          <CopyIcon size={15} />
        </BarButton>
        <BarButton label="Show in folder" onClick={() => revealInFolder(path).catch(reportError)}>
          <RevealIcon size={15} />
        </BarButton>
      </div>
      <div className="file-preview-body">
        {shown && 'error' in shown && <div className="file-note">{shown.error}</div>}
        {preview?.kind === 'text' && (
          <>
            <pre className="file-text">{preview.text}</pre>
            {preview.truncated && <div className="file-note">Showing the first 512 KB.</div>}
          </>
        )}
        {preview?.kind === 'image' && <img className="file-image" src={preview.src} alt={name} />}
        {preview?.kind === 'binary' && <div className="file-note">This file can't be shown as text.</div>}
      </div>
    </div>
  );
}

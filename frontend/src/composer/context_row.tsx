// The line above the message box: where the chat works, on which machine,
// and how full the model's context is.

import { baseName, samePath } from '../lib/paths';
import { useAppStore } from '../store/app_store';
import { FolderIcon } from '../widgets';
import { MonitorIcon } from '../chat/icons';
import { ProjectChooser } from './project_chooser';

export function ContextMeter({ threadId }: { threadId: string }) {
  const usage = useAppStore((s) => s.states[threadId]?.usage);
  const limit = Number(usage?.modelContextWindow);
  if (!usage || !limit) return null;
  const percent = Math.min(100, Math.round((Number(usage.last?.totalTokens ?? 0) / limit) * 100));
  const total = Number(usage.total?.totalTokens ?? 0);
  return (
    <span className="context-meter small dim" title={`${total.toLocaleString()} tokens total`}>
      {percent}% context
    </span>
  );
}

function FolderChip({ threadId }: { threadId: string }) {
  const cwd = useAppStore((s) => s.threads[threadId]?.cwd);
  const noProjectDir = useAppStore((s) => s.noProjectDir);
  if (!cwd) return null;
  return (
    <span className="chip static" title={cwd}>
      <FolderIcon size={14} />
      <span>{samePath(cwd, noProjectDir) ? 'No project' : baseName(cwd)}</span>
    </span>
  );
}

export function ContextRow({ threadId }: { threadId?: string }) {
  return (
    <div className="composer-context">
      {threadId === undefined ? <ProjectChooser /> : <FolderChip threadId={threadId} />}
      <span className="chip static">
        <MonitorIcon size={14} />
        <span>This computer</span>
      </span>
      {threadId !== undefined && <ContextMeter threadId={threadId} />}
    </div>
  );
}

// Archived chats, with a way back to the sidebar.

import { useCallback, useEffect, useState } from 'react';
import { harnessCall, reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { chatTitle } from '../store/derived';
import type { Obj, ThreadRecord } from '../store/types';
import { formatDateTime } from '../widgets/format';
import { Spinner } from '../widgets/spinner';
import { SettingsRow } from './settings_row';

export function ArchivedPage() {
  const [threads, setThreads] = useState<ThreadRecord[] | null>(null);
  const load = useCallback(
    () =>
      harnessCall<Obj>('thread/list', { limit: 50, archived: true }).then(
        (result) => setThreads(Array.isArray(result?.data) ? result.data : []),
        (error) => {
          setThreads((current) => current ?? []);
          reportError(error);
        },
      ),
    [],
  );
  useEffect(() => {
    void load();
  }, [load]);

  if (threads === null) return <Spinner />;
  if (threads.length === 0) return <p className="settings-dim">No archived chats.</p>;
  const restore = (id: string) =>
    harnessCall('thread/unarchive', { threadId: id })
      .then(() => Promise.all([load(), useAppStore.getState().refreshThreads()]))
      .catch(reportError);
  return (
    <>
      {threads.map((thread) => (
        <SettingsRow key={thread.id} label={chatTitle(thread)}>
          <span className="settings-dim settings-small">
            {typeof thread.updatedAt === 'number' ? formatDateTime(thread.updatedAt * 1000) : ''}
          </span>
          <button type="button" className="btn" onClick={() => void restore(thread.id)}>
            Restore
          </button>
        </SettingsRow>
      ))}
    </>
  );
}

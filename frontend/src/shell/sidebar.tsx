// The list of chats: search, a new chat, the scheduled screen and the
// recent chats, newest first, each with its state at a glance.

import { memo, useMemo, useState } from 'react';
import { useShallow } from 'zustand/react/shallow';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { chatTitle } from '../store/derived';
import type { AppState } from '../store/state';
import type { ThreadRecord } from '../store/types';
import { formatAgo } from '../widgets/format';
import { ArchiveIcon, ClockIcon, PencilIcon, SearchIcon } from '../widgets/icons';
import { Spinner } from '../widgets/spinner';
import { StatusDot } from '../widgets/status_dot';
import { useNow } from '../widgets/use_now';

// Top-level chats whose title holds the search text, newest first.
export function recentChats(threads: Record<string, ThreadRecord>, search: string): ThreadRecord[] {
  const needle = search.trim().toLowerCase();
  return Object.values(threads)
    .filter((t) => !t.parentThreadId && chatTitle(t).toLowerCase().includes(needle))
    .sort((a, b) => (b.updatedAt ?? 0) - (a.updatedAt ?? 0));
}

type RowStatus = 'attention' | 'running' | 'idle';

function statusOf(s: AppState, thread: ThreadRecord): RowStatus {
  const status = thread.status;
  const active = status?.type === 'active';
  const waiting = s.requests.some((r) => r.params?.threadId === thread.id);
  if (waiting || (active && (status?.activeFlags?.length ?? 0) > 0)) return 'attention';
  return active ? 'running' : 'idle';
}

const ChatRow = memo(function ChatRow({ thread, open, status, now }: { thread: ThreadRecord; open: boolean; status: RowStatus; now: number }) {
  const { navigate, archive } = useAppStore.getState();
  const title = chatTitle(thread);
  return (
    <li className={open ? 'chat-row on' : 'chat-row'}>
      <button type="button" className="chat-row-open" title={title} aria-current={open ? 'page' : undefined} onClick={() => navigate({ kind: 'thread', id: thread.id })}>
        {title}
      </button>
      <span className="chat-row-status">
        {status === 'attention' ? (
          <StatusDot tone="warn" title="Needs you" />
        ) : status === 'running' ? (
          <Spinner />
        ) : thread.updatedAt !== undefined ? (
          formatAgo(thread.updatedAt, now)
        ) : null}
      </span>
      <button type="button" className="icon-btn chat-row-archive" aria-label="Archive chat" title="Archive" onClick={() => archive(thread.id).catch(reportError)}>
        <ArchiveIcon size={16} />
      </button>
    </li>
  );
});

export function Sidebar() {
  const [searching, setSearching] = useState(false);
  const [search, setSearch] = useState('');
  const threads = useAppStore((s) => s.threads);
  const openId = useAppStore((s) => (s.view.kind === 'thread' ? s.view.id : null));
  const onScheduled = useAppStore((s) => s.view.kind === 'scheduled');
  const statusById = useAppStore(
    useShallow((s) => Object.fromEntries(Object.values(s.threads).map((t) => [t.id, statusOf(s, t)]))),
  );
  const navigate = useAppStore((s) => s.navigate);
  const now = useNow(30000);
  const chats = useMemo(() => recentChats(threads, search), [threads, search]);

  const toggleSearch = () => {
    setSearching(!searching);
    setSearch('');
  };

  return (
    <aside className="sidebar" aria-label="Chats">
      <div className="sidebar-head">
        <h2>Brivane</h2>
        <button type="button" className={searching ? 'icon-btn on' : 'icon-btn'} aria-label="Search chats" title="Search chats" aria-pressed={searching} onClick={toggleSearch}>
          <SearchIcon size={17} />
        </button>
      </div>
      {searching && (
        <div className="sidebar-search">
          <input className="field" type="search" placeholder="Search chats" aria-label="Search chats" autoFocus value={search} onChange={(e) => setSearch(e.target.value)} />
        </div>
      )}
      <div className="sidebar-nav">
        <button type="button" className="sidebar-link" onClick={() => navigate({ kind: 'home' })}>
          <PencilIcon size={17} />
          New chat
        </button>
        <button type="button" className={onScheduled ? 'sidebar-link on' : 'sidebar-link'} aria-current={onScheduled ? 'page' : undefined} onClick={() => navigate({ kind: 'scheduled' })}>
          <ClockIcon size={17} />
          Scheduled
        </button>
      </div>
      <div className="section-label sidebar-label">Recents</div>
      <div className="chat-list">
        {chats.length === 0 ? (
          <div className="sidebar-empty">{search.trim() !== '' ? 'No matches' : 'No chats yet'}</div>
        ) : (
          <ul className="chat-rows" aria-label="Recents">
            {chats.map((t) => (
              <ChatRow key={t.id} thread={t} open={t.id === openId} status={statusById[t.id] ?? 'idle'} now={now} />
            ))}
          </ul>
        )}
      </div>
    </aside>
  );
}

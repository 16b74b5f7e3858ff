// The small rows around the turns: the line between sections, what ends a
// turn, the agent-is-working line and the queued-messages line.

import { useState } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import type { Turn } from '../store/types';
import { Spinner } from '../widgets';
import { formatDuration } from './formats';
import { useNow } from './use_now';

export function Divider({ label }: { label: string }) {
  return (
    <div className="divider-label">
      <span>{label}</span>
    </div>
  );
}

export function TurnFooter({ turn }: { turn: Turn }) {
  switch (turn.status) {
    case 'inProgress':
      return null;
    case 'failed': {
      const message = turn.error?.message;
      return <div className="turn-error">{typeof message === 'string' && message !== '' ? message : 'This turn failed.'}</div>;
    }
    case 'interrupted':
      return <Divider label="Stopped" />;
    default:
      return typeof turn.durationMs === 'number' && turn.durationMs !== 0 ? (
        <Divider label={`Worked for ${formatDuration(turn.durationMs)}`} />
      ) : null;
  }
}

function Elapsed({ since }: { since: number }) {
  const now = useNow();
  return <span className="working-time">{formatDuration(now - since * 1000)}</span>;
}

export function WorkingRow({ turn }: { turn: Turn | undefined }) {
  const started = turn?.startedAt;
  return (
    <div className="working-row">
      <Spinner />
      <span className="shimmer">Working</span>
      {typeof started === 'number' && <Elapsed since={started} />}
      <span className="working-hint small dim">Esc to stop</span>
    </div>
  );
}

export function QueuedRow({ threadId, count }: { threadId: string; count: number }) {
  const sendQueuedNow = useAppStore((s) => s.sendQueuedNow);
  const [sending, setSending] = useState(false);
  const sendNow = async () => {
    setSending(true);
    try {
      await sendQueuedNow(threadId);
    } catch (e) {
      reportError(e);
    } finally {
      setSending(false);
    }
  };
  return (
    <div className="queued-row">
      <span>{count === 1 ? 'Queued for the next step' : `${count} messages queued for the next step`}</span>
      <button type="button" className="btn" title="Stops the current step and sends this right away" disabled={sending} onClick={sendNow}>
        {sending ? 'Sending' : 'Send now'}
      </button>
    </div>
  );
}

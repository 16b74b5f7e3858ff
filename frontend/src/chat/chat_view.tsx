// A harness thread as a conversation: its turns, the messages not yet taken
// up by the harness, the working line, the thread's open request and the
// composer. Renders the thread's state from the store and nothing else;
// notifications keep that state current.

import { memo, useRef } from 'react';
import { Composer } from '../composer';
import { MarkdownWarmUp } from '../markdown';
import { RequestSlot } from '../requests';
import { useAppStore } from '../store/app_store';
import { runningTurn } from '../store/derived';
import { emptyThreadState } from '../store/reduce_thread';
import type { Turn } from '../store/types';
import { Spinner } from '../widgets';
import { useFollowScroll } from './follow_scroll';
import { QueuedRow, TurnFooter, WorkingRow } from './rows';
import { TimelineItem } from './timeline_item';
import { UserBubble } from './user_bubble';
import './chat.css';

const TurnSection = memo(function TurnSection({ turn }: { turn: Turn }) {
  return (
    <section className="turn">
      {turn.items.map((item) => (
        <TimelineItem key={item.id} item={item} />
      ))}
      <TurnFooter turn={turn} />
    </section>
  );
});

const noState = emptyThreadState();

export function ChatView({ threadId }: { threadId: string }) {
  const state = useAppStore((s) => s.states[threadId]) ?? noState;
  const column = useRef<HTMLDivElement>(null);
  const onScroll = useFollowScroll(column, state);
  const running = runningTurn(state);
  const queued = state.pendingUser.filter((p) => p.queued).length;

  return (
    <div className="chat-view">
      <div className="timeline-scroll" ref={column} onScroll={onScroll}>
        <div className="timeline">
          {!state.hydrated && state.turns.length === 0 && (
            <div className="loading-row">
              <Spinner />
              <span>Loading</span>
            </div>
          )}
          {state.turns.map((turn) => (
            <TurnSection key={turn.id} turn={turn} />
          ))}
          {state.pendingUser.map((p) => (
            <UserBubble key={p.clientId} content={p.content} />
          ))}
          {running && queued > 0 && <QueuedRow threadId={threadId} count={queued} />}
          {(running || state.pendingUser.length > 0) && <WorkingRow turn={running} />}
        </div>
      </div>
      <div className="chat-bottom">
        <RequestSlot threadId={threadId} />
        <Composer threadId={threadId} />
      </div>
      <MarkdownWarmUp />
    </div>
  );
}

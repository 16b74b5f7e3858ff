// The status card over (or under) the figure: what the agent is doing, or
// the approval it waits for, with Allow and Decline for a quick one.

import { ScreenPreview } from '../requests/screen_preview';
import type { PetApproval, PetCard as PetCardData, PetCommand } from './payload';

interface Props {
  card: PetCardData;
  approval: PetApproval | null;
  hoverShown: boolean;
  onDismiss(): void;
  onReply(): void;
  send(command: PetCommand): void;
}

export function PetCard({ card, approval, hoverShown, onDismiss, onReply, send }: Props) {
  const open = () => send({ type: 'open', threadId: card.threadId });
  return (
    <div className={`pet-card pet-panel ${card.state}${approval ? ' with-approval' : ''}`} data-hit="">
      {hoverShown && (
        <button type="button" className="pet-round pet-dismiss" aria-label="Dismiss" onClick={onDismiss}>
          ×
        </button>
      )}
      {approval ? (
        <button type="button" className="pet-card-text" title="Review in Brivane" onClick={open}>
          <strong className="pet-approval-title">{approval.title}</strong>
          {approval.detail !== null && <pre className="pet-detail">{approval.detail}</pre>}
          {approval.preview && <ScreenPreview preview={approval.preview} />}
        </button>
      ) : (
        <button type="button" className="pet-card-text" onClick={open}>
          <strong className="pet-line">{card.title}</strong>
          <span className="pet-line pet-grey">{card.status}</span>
        </button>
      )}
      {approval?.quick ? (
        <div className="pet-actions">
          <button
            type="button"
            className="pet-primary"
            onClick={() => send({ type: 'answer', requestId: approval.requestId, decision: 'accept' })}
          >
            Allow
          </button>
          <button type="button" onClick={() => send({ type: 'answer', requestId: approval.requestId, decision: 'decline' })}>
            Decline
          </button>
        </div>
      ) : (
        hoverShown && (
          <div className="pet-actions">
            {card.threadId !== null && (
              <button type="button" className="pet-round" aria-label="Reply" title="Reply" onClick={onReply}>
                ↵
              </button>
            )}
            {card.state === 'running' && card.threadId !== null && (
              <button
                type="button"
                className="pet-round"
                aria-label="Stop"
                title="Stop"
                onClick={() => send({ type: 'stop', threadId: card.threadId })}
              >
                <span className="pet-stop-square" />
              </button>
            )}
          </div>
        )
      )}
    </div>
  );
}

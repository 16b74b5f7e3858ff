import type { ServerRequest } from '../store/types';
import { CardFrame, Muted } from './card_frame';
import { decisionLabel, defaultDecisions } from './decision_label';
import { useAnswer } from './use_answer';

export function CommandApprovalCard({ request }: { request: ServerRequest }) {
  const answer = useAnswer(request);
  const p = request.params;
  const host = p.networkApprovalContext ? p.networkApprovalContext.host : undefined;
  const offered: unknown[] = Array.isArray(p.availableDecisions) && p.availableDecisions.length > 0 ? p.availableDecisions : [...defaultDecisions];
  return (
    <CardFrame
      title={p.networkApprovalContext ? `Allow network access to ${host}?` : 'Run this command?'}
      buttons={offered.map((decision) => ({ label: decisionLabel(decision, 'command'), onClick: () => answer({ decision }) }))}
    >
      <Muted text={p.reason} />
      {typeof p.command === 'string' && p.command !== '' && <pre className="request-code">{p.command}</pre>}
      {typeof p.cwd === 'string' && p.cwd !== '' && <div className="mono small dim">{p.cwd}</div>}
    </CardFrame>
  );
}

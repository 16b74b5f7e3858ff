// The strip of workspace approvals: one card per question the agent's
// workspace tools put to the user, floating over the top of the main area in
// arrival order. A button only sends the answer; the card goes when the
// native side closes the question, whatever ended it.

import { useAppStore } from '../store/app_store';
import { reportError, workspaceDecide } from '../bridge/commands';
import type { Approval, Decision } from '../store/types';
import './approval_strip.css';

function ApprovalCard({ approval }: { approval: Approval }) {
  const decide = (decision: Decision) => () => void workspaceDecide(approval.id, decision).catch(reportError);
  return (
    <div className="approval-card" role="alertdialog" aria-label={approval.title}>
      <div className="approval-title">Brivane wants to: {approval.title}</div>
      <pre className="approval-detail">{approval.detail}</pre>
      <div className="approval-actions">
        <button type="button" className="btn primary" onClick={decide('once')}>
          Allow once
        </button>
        <button type="button" className="btn" onClick={decide('session')}>
          {approval.sessionLabel}
        </button>
        <button type="button" className="btn" onClick={decide('deny')}>
          Deny
        </button>
      </div>
    </div>
  );
}

export function ApprovalStrip() {
  const approvals = useAppStore((s) => s.workspaceApprovals);
  if (approvals.length === 0) return null;
  return (
    <div className="approval-strip">
      {approvals.map((approval) => (
        <ApprovalCard key={approval.id} approval={approval} />
      ))}
    </div>
  );
}

// The open chat at a glance: whether it works, its plan and its tool calls.

import { itemLabel } from '../chat';
import { useAppStore } from '../store/app_store';
import { runningTurn } from '../store/derived';
import type { Obj, ThreadState } from '../store/types';
import { Spinner, StatusDot } from '../widgets';
import { PanelEmpty } from './panel_empty';
import { itemStatus, recentToolItems } from './changes';

function StatusSection({ state }: { state: ThreadState | undefined }) {
  const working = runningTurn(state) !== undefined;
  const tokens = state?.usage?.total?.totalTokens;
  return (
    <section className="panel-section">
      <h3>Status</h3>
      <div className="panel-status">
        {working ? <Spinner /> : <StatusDot tone="idle" />}
        <span>{working ? 'Working' : 'Idle'}</span>
      </div>
      {typeof tokens === 'number' && <div className="panel-small">{tokens.toLocaleString()} tokens used</div>}
    </section>
  );
}

function PlanMark({ status }: { status: unknown }) {
  if (status === 'completed') return <span className="plan-mark done">✓</span>;
  if (status === 'inProgress') return <Spinner />;
  return <span className="plan-mark open" aria-hidden="true" />;
}

function PlanSection({ state }: { state: ThreadState | undefined }) {
  const plan = state?.plan;
  const steps: Obj[] = Array.isArray(plan?.steps) ? plan.steps : [];
  if (steps.length === 0) return null;
  return (
    <section className="panel-section">
      <h3>Plan</h3>
      {plan?.explanation && <p className="panel-small">{plan.explanation}</p>}
      <ol className="plan-steps">
        {steps.map((step, i) => (
          <li key={i} className={step.status === 'completed' ? 'plan-step done' : 'plan-step'}>
            <PlanMark status={step.status} />
            <span>{String(step.step ?? '')}</span>
          </li>
        ))}
      </ol>
    </section>
  );
}

function ToolCallsSection({ state }: { state: ThreadState | undefined }) {
  const items = recentToolItems(state?.turns ?? []);
  return (
    <section className="panel-section">
      <h3>Tool calls ({items.length})</h3>
      {items.length === 0 && <div className="panel-small">No tool calls yet.</div>}
      <ul className="tool-rows">
        {items.map((item) => {
          const status = itemStatus(item);
          const label = itemLabel(item);
          return (
            <li key={item.id} className="tool-row">
              {status === 'inProgress' ? (
                <Spinner />
              ) : (
                <StatusDot tone={status === 'failed' || status === 'declined' ? 'bad' : 'ok'} />
              )}
              <span className="tool-label" title={label}>
                {label}
              </span>
            </li>
          );
        })}
      </ul>
    </section>
  );
}

export function ActivityTab() {
  const threadId = useAppStore((s) => (s.view.kind === 'thread' ? s.view.id : null));
  const state = useAppStore((s) => (threadId ? s.states[threadId] : undefined));
  if (!threadId) return <PanelEmpty>Open a chat to follow what the harness is doing.</PanelEmpty>;
  return (
    <div className="panel-tab-body">
      <StatusSection state={state} />
      <PlanSection state={state} />
      <ToolCallsSection state={state} />
    </div>
  );
}

import { FileDiff } from '../markdown';
import { useAppStore } from '../store/app_store';
import type { Item, Obj, ServerRequest } from '../store/types';
import { CardFrame, Muted } from './card_frame';
import { decisionLabel, defaultDecisions } from './decision_label';
import { useAnswer } from './use_answer';

function findItem(turns: { items: Item[] }[] | undefined, id: unknown): Item | undefined {
  for (const turn of turns ?? []) {
    const item = turn.items.find((i) => i.id === id);
    if (item) return item;
  }
  return undefined;
}

export function FileChangeApprovalCard({ request }: { request: ServerRequest }) {
  const answer = useAnswer(request);
  const p = request.params;
  const item = useAppStore((s) => findItem(s.states[p.threadId]?.turns, p.itemId));
  const changes: Obj[] = item?.type === 'fileChange' && Array.isArray(item.changes) ? item.changes : [];
  return (
    <CardFrame
      title="Apply these edits?"
      buttons={defaultDecisions.map((decision) => ({ label: decisionLabel(decision, 'file'), onClick: () => answer({ decision }) }))}
    >
      <Muted text={p.reason} />
      {typeof p.grantRoot === 'string' && p.grantRoot !== '' && <div className="mono small dim">Write access to {p.grantRoot}</div>}
      {changes.map((c, i) => (
        <FileDiff key={i} path={String(c?.path ?? '')} diff={String(c?.diff ?? '')} tag={c?.kind?.type} openAtStart={changes.length === 1} />
      ))}
    </CardFrame>
  );
}

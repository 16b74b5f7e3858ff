// One timeline item, drawn by its kind. Each item renders inside its own
// error boundary, so one malformed item cannot take the chat down with it;
// the next version of the item (after a delta) is tried again.

import { memo, useMemo, type ReactNode } from 'react';
import { baseName } from '../lib/paths';
import { DiffCounts, FileDiff, MarkdownText, parseDiff } from '../markdown';
import { ErrorBoundary } from '../shell/error_boundary';
import { useAppStore } from '../store/app_store';
import type { InputPart, Item, Obj } from '../store/types';
import { GlobeIcon, TerminalIcon } from '../widgets';
import { AgentText } from './agent_text';
import { computerActionLabel } from './computer_action_label';
import { asText, formatDuration } from './formats';
import { BrainIcon, FileIcon, PeopleIcon, PlugIcon } from './icons';
import { commandLabel } from './item_label';
import { Divider } from './rows';
import { StepRow } from './step_row';
import { ToolResult } from './tool_result';
import { UserBubble } from './user_bubble';

const present = (v: unknown): boolean => v !== undefined && v !== null;
const list = (v: unknown): Obj[] => (Array.isArray(v) ? v : []);

// A reasoning text that opens with a bold run is titled by that run.
export function reasoningTitle(text: string): string {
  const m = /^\*\*([\s\S]+?)\*\*/.exec(text);
  return m ? m[1] : 'Thought';
}

function Reasoning({ item }: { item: Item }) {
  const text = [...list(item.summary), ...list(item.content)].join('\n\n').trim();
  if (text === '') return null;
  return <StepRow icon={<BrainIcon />} status="completed" title={reasoningTitle(text)} body={<MarkdownText text={text} />} />;
}

function CommandExecution({ item }: { item: Item }) {
  const failedByExit = present(item.exitCode) && item.exitCode !== 0;
  const meta = [
    item.status === 'declined' ? 'declined' : '',
    failedByExit ? `exit ${item.exitCode}` : '',
    present(item.durationMs) ? formatDuration(Number(item.durationMs)) : '',
  ]
    .filter((m) => m !== '')
    .join(' ');
  const output = typeof item.aggregatedOutput === 'string' ? item.aggregatedOutput : '';
  return (
    <StepRow
      icon={<TerminalIcon size={16} />}
      status={failedByExit ? 'failed' : item.status}
      title={<span className="mono">{commandLabel(item.commandActions, item.command)}</span>}
      meta={meta}
      body={
        <>
          <pre className="command-line">{String(item.command ?? '')}</pre>
          {output === '' ? <div className="small dim">No output</div> : <pre className="output">{output}</pre>}
        </>
      }
    />
  );
}

function FileChange({ item }: { item: Item }) {
  const changes = list(item.changes);
  const counts = useMemo(() => {
    let added = 0;
    let removed = 0;
    for (const c of changes) {
      const parsed = parseDiff(String(c?.diff ?? ''));
      added += parsed.added;
      removed += parsed.removed;
    }
    return { added, removed };
  }, [changes]);
  const title = changes.length === 1 ? `Edited ${baseName(String(changes[0]?.path ?? ''))}` : `Edited ${changes.length} files`;
  const meta =
    item.status === 'declined' || item.status === 'failed' ? item.status : <DiffCounts added={counts.added} removed={counts.removed} />;
  return (
    <StepRow
      icon={<FileIcon />}
      status={item.status}
      title={title}
      meta={meta}
      body={changes.map((c, i) => (
        <FileDiff key={i} path={String(c?.path ?? '')} diff={String(c?.diff ?? '')} tag={c?.kind?.type} openAtStart={changes.length === 1} />
      ))}
    />
  );
}

function McpToolCall({ item }: { item: Item }) {
  const title: ReactNode =
    item.server === 'computer' ? (
      computerActionLabel(String(item.tool ?? ''), item.arguments)
    ) : (
      <>
        <span className="dim">{String(item.server ?? '')}</span> {String(item.tool ?? '')}
      </>
    );
  return (
    <StepRow
      icon={<PlugIcon />}
      status={item.status}
      title={title}
      meta={present(item.durationMs) && item.durationMs !== 0 ? formatDuration(Number(item.durationMs)) : undefined}
      body={
        <>
          <pre className="output">{asText(item.arguments)}</pre>
          {present(item.error) && <pre className="output error">{String(item.error.message ?? '')}</pre>}
          {present(item.result) && <ToolResult result={item.result} />}
        </>
      }
    />
  );
}

function DynamicToolCall({ item }: { item: Item }) {
  const output = present(item.output) ? asText(item.output) : '';
  return (
    <StepRow
      icon={<PlugIcon />}
      status={item.status}
      title={String(item.tool ?? '')}
      body={
        <>
          <pre className="output">{asText(item.arguments)}</pre>
          {output !== '' && <pre className="output">{output}</pre>}
        </>
      }
    />
  );
}

function CollabAgents({ item }: { item: Item }) {
  const navigate = useAppStore((s) => s.navigate);
  const receivers = Array.isArray(item.receiverThreadIds) ? (item.receiverThreadIds as unknown[]).map(String) : [];
  const n = receivers.length;
  const prompt = typeof item.prompt === 'string' && item.prompt !== '' ? item.prompt : null;
  const body =
    prompt || n > 0 ? (
      <>
        {prompt && <p className="collab-prompt small">{prompt}</p>}
        {receivers.map((id) => (
          <button key={id} type="button" className="collab-agent" onClick={() => navigate({ kind: 'thread', id })}>
            <span className="mono">{id}</span>
            <span className="dim">{String(item.agentsStates?.[id]?.status ?? '')}</span>
          </button>
        ))}
      </>
    ) : undefined;
  return <StepRow icon={<PeopleIcon />} status={item.status} title={`${item.tool} · ${n} ${n === 1 ? 'agent' : 'agents'}`} body={body} />;
}

function ItemBody({ item }: { item: Item }) {
  switch (item.type) {
    case 'userMessage':
      return <UserBubble content={list(item.content) as InputPart[]} />;
    case 'agentMessage':
      return <AgentText text={String(item.text ?? '')} />;
    case 'plan':
      return (
        <div className="plan-card">
          <div className="plan-label small">Proposed plan</div>
          <MarkdownText text={String(item.text ?? '')} />
        </div>
      );
    case 'reasoning':
      return <Reasoning item={item} />;
    case 'commandExecution':
      return <CommandExecution item={item} />;
    case 'fileChange':
      return <FileChange item={item} />;
    case 'mcpToolCall':
      return <McpToolCall item={item} />;
    case 'dynamicToolCall':
      return <DynamicToolCall item={item} />;
    case 'webSearch':
      return (
        <StepRow
          icon={<GlobeIcon size={16} />}
          status="completed"
          title={item.query ? `Searched the web for ${item.query}` : 'Searched the web'}
        />
      );
    case 'collabAgentToolCall':
      return <CollabAgents item={item} />;
    case 'imageView':
      return <StepRow icon={<FileIcon />} status="completed" title={`Viewed ${baseName(String(item.path ?? ''))}`} />;
    case 'sleep':
      return <StepRow icon={<BrainIcon />} status="completed" title={`Waited ${formatDuration(Number(item.durationMs ?? 0))}`} />;
    case 'enteredReviewMode':
      return <Divider label={`Reviewing ${item.review ?? ''}`} />;
    case 'exitedReviewMode':
      return <MarkdownText text={String(item.review ?? '')} />;
    case 'contextCompaction':
      return <Divider label="Context compacted" />;
    default:
      return null;
  }
}

const couldNotShow = () => <div className="item-failed small dim">This part of the chat couldn't be displayed.</div>;

export const TimelineItem = memo(function TimelineItem({ item }: { item: Item }) {
  return (
    <ErrorBoundary fallback={couldNotShow} resetKey={item}>
      <ItemBody item={item} />
    </ErrorBoundary>
  );
});

// A tool server asking to approve one of its tool calls. The call itself is
// the newest running call of that server in the chat; the card follows the
// chat as it streams, so a call that shows up after the request is picked
// up, and until one does the server's own message is shown.

import { useMemo } from 'react';
import { computerActionLabel, runningToolCall, screenPreviewFor, threadItems } from '../chat';
import { useAppStore } from '../store/app_store';
import type { ServerRequest } from '../store/types';
import { CardFrame } from './card_frame';
import { ScreenPreview } from './screen_preview';
import { useAnswer } from './use_answer';

export function ToolCallApprovalCard({ request }: { request: ServerRequest }) {
  const answer = useAnswer(request);
  const p = request.params;
  const state = useAppStore((s) => s.states[p.threadId]);
  const items = useMemo(() => threadItems(state), [state]);
  const call = runningToolCall(items, p.serverName);
  const computer = p.serverName === 'computer';

  let title: string;
  if (call && computer) title = `${computerActionLabel(String(call.tool ?? ''), call.arguments, items)}?`;
  else if (call) title = `Run ${call.tool} from ${p.serverName}?`;
  else title = String(p.message ?? '');
  const preview = call && computer ? screenPreviewFor(items, call.arguments) : undefined;

  return (
    <CardFrame
      title={title}
      buttons={[
        { label: 'Allow', onClick: () => answer({ action: 'accept', content: {}, _meta: null }) },
        { label: 'Decline', onClick: () => answer({ action: 'decline', content: null, _meta: null }) },
      ]}
    >
      {preview && <ScreenPreview preview={preview} />}
      {call && !computer && <pre className="request-code">{JSON.stringify(call.arguments, null, 2) ?? ''}</pre>}
    </CardFrame>
  );
}

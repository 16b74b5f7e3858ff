// Where a chat shows the harness's questions: the oldest open request of
// the thread, one at a time. Requests of other threads wait for their chat
// (or the pet).

import { useAppStore } from '../store/app_store';
import type { ServerRequest } from '../store/types';
import { CommandApprovalCard } from './command_approval_card';
import { isToolCallApproval } from './decision_label';
import { ElicitationFormCard } from './elicitation_form_card';
import { FileChangeApprovalCard } from './file_change_approval_card';
import { LinkElicitationCard } from './link_elicitation_card';
import { PermissionsCard } from './permissions_card';
import { QuestionsCard } from './questions_card';
import { ToolCallApprovalCard } from './tool_call_approval_card';
import './requests.css';

export function RequestCard({ request }: { request: ServerRequest }) {
  switch (request.method) {
    case 'item/commandExecution/requestApproval':
      return <CommandApprovalCard request={request} />;
    case 'item/fileChange/requestApproval':
      return <FileChangeApprovalCard request={request} />;
    case 'item/permissions/requestApproval':
      return <PermissionsCard request={request} />;
    case 'item/tool/requestUserInput':
      return <QuestionsCard request={request} />;
    case 'mcpServer/elicitation/request':
      if (isToolCallApproval(request.params)) return <ToolCallApprovalCard request={request} />;
      if (request.params.mode === 'url') return <LinkElicitationCard request={request} />;
      return <ElicitationFormCard request={request} />;
    default:
      return null;
  }
}

export function RequestSlot({ threadId }: { threadId: string }) {
  const request = useAppStore((s) => s.requests.find((r) => r.params?.threadId === threadId));
  return request ? <RequestCard key={String(request.id)} request={request} /> : null;
}

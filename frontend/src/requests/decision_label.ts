// Button texts for the decisions a command or file-change approval offers.
// Decisions are sent back exactly as offered; an object decision carries a
// policy change named by its one key.

export type DecisionKind = 'command' | 'file';

export function decisionLabel(decision: unknown, kind: DecisionKind): string {
  if (decision !== null && typeof decision === 'object') {
    if ('acceptWithExecpolicyAmendment' in decision) return 'Always allow this command';
    if ('applyNetworkPolicyAmendment' in decision) return 'Always allow this host';
    return 'Allow';
  }
  switch (decision) {
    case 'accept':
      return kind === 'file' ? 'Apply' : 'Allow';
    case 'acceptForSession':
      return 'Allow for this session';
    case 'decline':
      return 'Decline';
    case 'cancel':
      return 'Decline and stop';
    default:
      return String(decision);
  }
}

// The decisions a request offers when it lists none.
export const defaultDecisions: readonly string[] = ['accept', 'acceptForSession', 'decline', 'cancel'];

// A tool server's elicitation that asks to approve one of its tool calls,
// as the harness marks it.
export function isToolCallApproval(params: unknown): boolean {
  const p = (params ?? {}) as Record<string, { quarn_approval_kind?: unknown } | undefined>;
  const kind = p._meta?.quarn_approval_kind ?? p.meta?.quarn_approval_kind;
  return kind === 'mcp_tool_call';
}

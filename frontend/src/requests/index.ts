// The harness's questions as cards in the chat, and what the pet shares
// with them.
export { RequestSlot, RequestCard } from './request_slot';
export { decisionLabel, isToolCallApproval } from './decision_label';
export { ScreenPreview } from './screen_preview';

// The chat timeline and the labels other screens use for its items.
export { ChatView } from './chat_view';
export { UserBubble } from './user_bubble';
export { TimelineItem } from './timeline_item';
export { StepRow } from './step_row';
export { ToolResult } from './tool_result';
export { itemLabel, commandLabel } from './item_label';
export { computerActionLabel, snapshotElementName } from './computer_action_label';
export { runningToolCall, lastScreenshot, screenPreviewFor, threadItems, type ScreenPreviewData } from './computer_calls';
export { formatDuration, asText } from './formats';

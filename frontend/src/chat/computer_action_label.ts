// Sentences for the actions of the computer-use tool server, as the
// timeline, the approval card and the pet read them. Element references
// ("@s3:e8") can be resolved to the element's name from the snapshot text
// the server returned earlier in the chat.

import type { Item, Obj } from '../store/types';

const refForm = /^@s\d+:e\d+$/;
const appLine = /^(.*) \(snapshot s\d+, \d+ refs\)$/;

function firstText(result: unknown): string | null {
  const content = (result as Obj | null | undefined)?.content;
  if (!Array.isArray(content)) return null;
  const part = content.find((p) => p && p.type === 'text' && typeof p.text === 'string');
  return part ? (part.text as string) : null;
}

export function isComputerCall(item: Item): boolean {
  return item.type === 'mcpToolCall' && item.server === 'computer';
}

// The element a reference names in the newest snapshot that lists it, with
// the app it belongs to; nothing when no snapshot in `items` has it.
export function snapshotElementName(items: readonly Item[], ref: string): string | undefined {
  if (!refForm.test(ref)) return undefined;
  const suffix = ` ${ref}`;
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i];
    if (!isComputerCall(item)) continue;
    const text = firstText(item.result);
    if (text === null) continue;
    const lines = text.split('\n');
    const line = lines.find((l) => l.endsWith(suffix));
    if (line === undefined) continue;
    const name = line
      .slice(0, -suffix.length)
      .replace(/ \(\+\d+ inside\)$/, '')
      .replace(/ \[[a-z]+(?:, [a-z]+)*\]$/, '')
      .replace(/ = ".*?"$/s, '')
      .trim();
    const app = lines.map((l) => appLine.exec(l)).find((m) => m !== null);
    return app ? `${name} in ${app[1]}` : name;
  }
  return undefined;
}

function capitalised(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

const show = (value: unknown) => (value === undefined ? '' : String(value));

// One action of the computer-use server as a short sentence. Without
// `items`, references stay as the agent wrote them.
export function computerActionLabel(tool: string, args: unknown, items?: readonly Item[]): string {
  const a: Obj = args && typeof args === 'object' && !Array.isArray(args) ? (args as Obj) : {};
  const hasRef = a.ref !== undefined && a.ref !== null;
  const reference = hasRef ? ((items && snapshotElementName(items, String(a.ref))) ?? String(a.ref)) : '';
  let target = '';
  if (hasRef) target = ` ${reference}`;
  else if (a.x !== undefined && a.x !== null) target = ` at (${show(a.x)}, ${show(a.y)})`;

  switch (tool) {
    case 'click': {
      const double = a.double === true ? 'Double-' : '';
      const button = a.button !== undefined && a.button !== null && a.button !== 'left' ? `${String(a.button)}-` : '';
      return capitalised(`${double}${button}click${target}`);
    }
    case 'move_mouse':
      return `Move the mouse${target}`;
    case 'drag':
      return `Drag from (${show(a.x)}, ${show(a.y)}) to (${show(a.to_x)}, ${show(a.to_y)})`;
    case 'scroll': {
      const amount = a.amount ?? 3;
      return `${amount < 0 ? 'Scroll up' : 'Scroll down'}${hasRef ? ' over' : ''}${target}`;
    }
    case 'type_text':
      return `Type "${show(a.text)}"${hasRef ? ` into ${reference}` : ''}`;
    case 'press_keys':
      return `Press ${show(a.keys)}`;
    case 'batch': {
      // A step carries its tool and its own arguments in one object.
      const steps = Array.isArray(a.steps) ? a.steps : [];
      if (steps.length === 0) return 'Do nothing';
      return steps.map((s: Obj) => computerActionLabel(String(s?.tool ?? ''), s, items)).join(', then ');
    }
    case 'snapshot':
      return a.app !== undefined && a.app !== null ? `Read the controls of ${String(a.app)}` : 'Read the controls on screen';
    case 'screenshot':
      return 'Look at the screen';
    case 'wait':
      return 'Wait for the screen';
    default:
      return tool;
  }
}

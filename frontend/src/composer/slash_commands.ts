// The composer's slash commands: the table, how a text is read as one, the
// suggestions shown while typing and what a submitted text invokes. Pure
// functions of the text and a context; running a command is elsewhere.

export type SlashArg = 'none' | 'text' | 'option';
export type OptionList = 'model' | 'effort' | 'permissions';

export interface SlashOption {
  value: string;
  label: string;
  hint?: string;
  selected: boolean;
}

export interface SlashContext {
  inThread: boolean;
  running: boolean;
  computerOn: boolean;
  options: Record<OptionList, SlashOption[]>;
}

export interface SlashCommand {
  name: string;
  hint: string;
  arg: SlashArg;
  options?: OptionList;
  available: (c: SlashContext) => boolean;
}

const always = () => true;
const inThread = (c: SlashContext) => c.inThread;

// In suggestion order.
export const slashCommands: readonly SlashCommand[] = [
  { name: 'new', hint: 'Start a new chat', arg: 'none', available: always },
  { name: 'compact', hint: 'Summarize this chat to free up context', arg: 'none', available: (c) => c.inThread && !c.running },
  { name: 'rename', hint: 'Rename this chat', arg: 'text', available: inThread },
  { name: 'model', hint: 'Choose the model', arg: 'option', options: 'model', available: always },
  { name: 'effort', hint: 'Choose the reasoning effort', arg: 'option', options: 'effort', available: always },
  { name: 'permissions', hint: 'Choose what Brivane can do', arg: 'option', options: 'permissions', available: always },
  // Sent to the agent as a message; `send` turns it into a computer task.
  { name: 'computer', hint: 'Control this computer, like /computer open Notepad', arg: 'text', available: (c) => c.computerOn },
  { name: 'diff', hint: 'Show the changes in this chat', arg: 'none', available: inThread },
  { name: 'terminal', hint: 'Open the terminal', arg: 'none', available: always },
  { name: 'browser', hint: 'Open the browser', arg: 'none', available: always },
  { name: 'files', hint: 'Open the file explorer', arg: 'none', available: always },
  { name: 'stop', hint: 'Stop the current run', arg: 'none', available: (c) => c.running },
  { name: 'archive', hint: 'Archive this chat', arg: 'none', available: inThread },
  { name: 'scheduled', hint: 'Open scheduled tasks', arg: 'none', available: always },
  { name: 'settings', hint: 'Open settings', arg: 'none', available: always },
];

// The command the composer never runs itself.
export const messageCommand = 'computer';

export interface ParsedSlash {
  name: string;
  spaced: boolean;
  rest: string;
}

export function parseSlash(text: string): ParsedSlash | undefined {
  const m = /^\/(\S*)(\s+)?([\s\S]*)$/.exec(text);
  if (!m) return undefined;
  return { name: m[1].toLowerCase(), spaced: m[2] !== undefined, rest: m[3] };
}

// A command with an option list needs something to choose from; the model
// and effort commands are available exactly when there is.
export function availableCommands(c: SlashContext): SlashCommand[] {
  return slashCommands.filter((cmd) => (cmd.options ? c.options[cmd.options].length > 0 : cmd.available(c)));
}

export type SuggestionRow =
  | { kind: 'command'; command: SlashCommand; label: string; hint: string }
  | { kind: 'option'; command: SlashCommand; label: string; hint?: string; selected: boolean; value: string };

export function slashSuggestions(text: string, c: SlashContext): SuggestionRow[] {
  const parsed = parseSlash(text);
  if (!parsed) return [];
  const available = availableCommands(c);
  if (parsed.spaced) {
    const command = available.find((cmd) => cmd.name === parsed.name && cmd.options);
    if (!command?.options) return [];
    const wanted = parsed.rest.trim().toLowerCase();
    return c.options[command.options]
      .filter((o) => o.label.toLowerCase().includes(wanted))
      .map((o) => ({ kind: 'option', command, label: o.label, hint: o.hint, selected: o.selected, value: o.value }));
  }
  const matching = available.filter((cmd) => cmd.name.includes(parsed.name));
  const ordered = [
    ...matching.filter((cmd) => cmd.name.startsWith(parsed.name)),
    ...matching.filter((cmd) => !cmd.name.startsWith(parsed.name)),
  ];
  return ordered.map((command) => ({ kind: 'command', command, label: `/${command.name}`, hint: command.hint }));
}

export interface SlashInvocation {
  command: SlashCommand;
  arg: string;
}

// What a submitted text runs, or nothing when it goes to the agent as a
// message: unknown and unavailable commands, "/computer", and a command
// that takes no argument but was given words.
export function slashInvocation(text: string, c: SlashContext): SlashInvocation | undefined {
  const parsed = parseSlash(text);
  if (!parsed) return undefined;
  const command = availableCommands(c).find((cmd) => cmd.name === parsed.name);
  if (!command || command.name === messageCommand) return undefined;
  const rest = parsed.rest.trim();
  if (rest !== '' && command.arg === 'none') return undefined;
  if (!command.options) return { command, arg: rest };
  const option = c.options[command.options].find((o) => o.label.toLowerCase() === rest.toLowerCase());
  return { command, arg: option ? option.value : rest };
}

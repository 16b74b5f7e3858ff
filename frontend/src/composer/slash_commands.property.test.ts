// Property tests of the slash-command reader over arbitrary composer text.
import { fc, test } from '@fast-check/vitest';
import { describe, expect } from 'vitest';

import { parseSlash, slashCommands, slashInvocation, slashSuggestions, type SlashContext } from './slash_commands';

const option = fc.record({ value: fc.string(), label: fc.string(), selected: fc.boolean() });
const context: fc.Arbitrary<SlashContext> = fc.record({
  inThread: fc.boolean(),
  running: fc.boolean(),
  computerOn: fc.boolean(),
  options: fc.record({
    model: fc.array(option, { maxLength: 4 }),
    effort: fc.array(option, { maxLength: 4 }),
    permissions: fc.array(option, { maxLength: 4 }),
  }),
});
// Text that often looks like a command: a slash, a known name or a piece of one, then anything.
const composerText = fc.oneof(
  fc.string({ unit: 'grapheme' }),
  fc.tuple(fc.constantFrom(...slashCommands.map((c) => c.name), 'MODEL', ''), fc.string()).map(([n, r]) => `/${n}${r}`),
);

describe('slash commands', () => {
  test.prop([composerText])('a command is text that starts with a slash, and reads back', (text) => {
    const parsed = parseSlash(text);
    expect(parsed !== undefined).toBe(text.startsWith('/'));
    if (!parsed) return;
    expect(parsed.name).not.toMatch(/\s/);
    expect(parsed.name).toBe(parsed.name.toLowerCase());
    expect(text.toLowerCase().startsWith(`/${parsed.name}`)).toBe(true);
    expect(text.endsWith(parsed.rest)).toBe(true);
  });

  test.prop([composerText, context])('suggestions and invocations only name available commands', (text, c) => {
    for (const row of slashSuggestions(text, c)) {
      expect(slashCommands).toContain(row.command);
      if (row.kind === 'option') expect(row.command.options).toBeDefined();
    }
    const invocation = slashInvocation(text, c);
    if (!invocation) return;
    expect(text.startsWith('/')).toBe(true);
    expect(invocation.command.name).not.toBe('computer');
    if (invocation.command.arg === 'none') expect(invocation.arg).toBe('');
  });
});

import { describe, expect, it } from 'vitest';
import { accessModes } from './access_modes';
import { parseSlash, slashInvocation, slashSuggestions, type SlashContext } from './slash_commands';

const models = [
  { value: 'gpt-5', label: 'GPT-5', selected: true },
  { value: 'kimi-k3.1', label: 'Kimi K3.1', selected: false },
  { value: 'gpt-5-mini', label: 'GPT-5 mini', selected: false },
];
const efforts = ['low', 'medium', 'high'].map((e) => ({ value: e, label: e[0].toUpperCase() + e.slice(1), selected: e === 'medium' }));
const permissions = accessModes.map((m) => ({ value: m.id, label: m.label, hint: m.hint, selected: m.id === 'workspace-write' }));

function ctx(over: Partial<SlashContext> = {}): SlashContext {
  return { inThread: true, running: false, computerOn: false, options: { model: models, effort: efforts, permissions }, ...over };
}
const labels = (text: string, c = ctx()) => slashSuggestions(text, c).map((r) => r.label);

describe('parseSlash', () => {
  const cases: [string, ReturnType<typeof parseSlash>][] = [
    ['/model', { name: 'model', spaced: false, rest: '' }],
    ['/MODEL gpt', { name: 'model', spaced: true, rest: 'gpt' }],
    ['/rename  Trip plan ', { name: 'rename', spaced: true, rest: 'Trip plan ' }],
    ['/model ', { name: 'model', spaced: true, rest: '' }],
    ['/new\nsecond line', { name: 'new', spaced: true, rest: 'second line' }],
    ['/', { name: '', spaced: false, rest: '' }],
    ['hello /model', undefined],
    [' /model', undefined],
    ['', undefined],
  ];
  it.each(cases)('%j', (text, parsed) => expect(parseSlash(text)).toEqual(parsed));
});

describe('slashSuggestions', () => {
  it('puts names that begin with the typed letters first, each group in table order', () => {
    expect(labels('/s')).toEqual(['/scheduled', '/settings', '/permissions', '/browser', '/files']);
    expect(labels('/s', ctx({ running: true }))).toEqual(['/stop', '/scheduled', '/settings', '/permissions', '/browser', '/files']);
  });

  it('lists what is available where', () => {
    expect(labels('/')).toEqual([
      '/new', '/compact', '/rename', '/model', '/effort', '/permissions', '/diff', '/terminal', '/browser', '/files', '/archive', '/scheduled', '/settings',
    ]);
    expect(labels('/', ctx({ inThread: false }))).toEqual([
      '/new', '/model', '/effort', '/permissions', '/terminal', '/browser', '/files', '/scheduled', '/settings',
    ]);
    expect(labels('/co', ctx({ running: true }))).toEqual([]);
    expect(labels('/co', ctx({ computerOn: true }))).toEqual(['/compact', '/computer']);
    expect(labels('/m', ctx({ options: { model: [], effort: [], permissions } }))).toEqual(['/compact', '/rename', '/permissions', '/terminal']);
  });

  it('lists options after the name and a space, filtered by label regardless of case', () => {
    expect(labels('/model ')).toEqual(['GPT-5', 'Kimi K3.1', 'GPT-5 mini']);
    expect(labels('/model MINI')).toEqual(['GPT-5 mini']);
    expect(labels('/Model  kimi ')).toEqual(['Kimi K3.1']);
    const rows = slashSuggestions('/permissions full', ctx());
    expect(rows).toEqual([
      expect.objectContaining({ kind: 'option', label: 'Full access', hint: 'No sandbox and no approval prompts.', value: 'danger-full-access', selected: false }),
    ]);
    expect(slashSuggestions('/effort ', ctx()).map((r) => r.kind === 'option' && r.selected)).toEqual([false, true, false]);
  });

  it('gives nothing for text that is not a command or takes no options', () => {
    expect(labels('hello')).toEqual([]);
    expect(labels('/rename ')).toEqual([]);
    expect(labels('/new plan')).toEqual([]);
    expect(labels('/zzz')).toEqual([]);
    expect(labels('/model ', ctx({ options: { model: [], effort: [], permissions } }))).toEqual([]);
  });
});

describe('slashInvocation', () => {
  const cases: [string, string, Partial<SlashContext>, [string, string] | undefined][] = [
    ['a message', 'plan the trip', {}, undefined],
    ['a command', '/new', {}, ['new', '']],
    ['words after a command without arguments go to the agent', '/new plan the trip', {}, undefined],
    ['an unknown command goes to the agent', '/deploy now', {}, undefined],
    ['compact while a turn runs steers the turn', '/compact', { running: true }, undefined],
    ['compact otherwise', '/compact', {}, ['compact', '']],
    ['computer is never run', '/computer open Notepad', { computerOn: true }, undefined],
    ['rename takes text', '/rename  Trip plan', {}, ['rename', 'Trip plan']],
    ['rename without a name', '/rename', {}, ['rename', '']],
    ['an option by label', '/permissions full access', {}, ['permissions', 'danger-full-access']],
    ['a model by label', '/model kimi k3.1', {}, ['model', 'kimi-k3.1']],
    ['an unmatched option is passed on to be checked', '/effort extreme', {}, ['effort', 'extreme']],
    ['an option command without a choice', '/model', {}, ['model', '']],
    ['stop without a running turn', '/stop', {}, undefined],
    ['stop while running', '/stop', { running: true }, ['stop', '']],
    ['upper-case names', '/SETTINGS', {}, ['settings', '']],
  ];
  it.each(cases)('%s', (_name, text, over, expected) => {
    const inv = slashInvocation(text, ctx(over));
    expect(inv ? [inv.command.name, inv.arg] : undefined).toEqual(expected);
  });
});

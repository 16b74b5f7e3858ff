import { describe, expect, it } from 'vitest';
import type { Item } from '../store/types';
import { computerActionLabel, snapshotElementName } from './computer_action_label';
import { lastScreenshot, runningToolCall, screenPreviewFor } from './computer_calls';
import { asText, formatDuration } from './formats';
import { commandLabel, itemLabel } from './item_label';

const snapshotText = [
  'Files (snapshot s1, 4 refs)',
  'window "Files" @s1:e1',
  '  button "Back" @s1:e2',
  '  textfield "Search" = "abc" [focused] @s1:e3',
  '  list "Places" [disabled, selected] (+12 inside) @s1:e4',
].join('\n');

const computer = (id: string, extra: Record<string, unknown>): Item => ({ id, type: 'mcpToolCall', server: 'computer', ...extra });
const snapshotCall = computer('snap', { tool: 'snapshot', status: 'completed', result: { content: [{ type: 'text', text: snapshotText }] } });
const shot = (id: string, w: number, h: number, data = 'AAAA'): Item =>
  computer(id, {
    tool: 'screenshot',
    status: 'completed',
    result: { content: [{ type: 'text', text: `Looked. Screenshot is ${w}x${h}.` }, { type: 'image', mimeType: 'image/jpeg', data }] },
  });

describe('formatDuration', () => {
  const cases: [number, string][] = [
    [0, '0s'],
    [-5000, '0s'],
    [499, '0s'],
    [500, '1s'],
    [59_000, '59s'],
    [59_499, '59s'],
    [59_500, '1m 0s'],
    [61_000, '1m 1s'],
    [3_599_000, '59m 59s'],
    [3_600_000, '1h 0m'],
    [3_661_000, '1h 1m'],
    [90_000_000, '25h 0m'],
  ];
  it.each(cases)('%d ms', (ms, text) => expect(formatDuration(ms)).toBe(text));
});

describe('asText', () => {
  it('keeps text and indents anything else', () => {
    expect(asText('plain')).toBe('plain');
    expect(asText({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}');
    expect(asText(null)).toBe('null');
    expect(asText(undefined)).toBe('undefined');
  });
});

describe('commandLabel', () => {
  const cases: [string, unknown, string][] = [
    ['one read', [{ type: 'read', name: 'a.ts' }], 'Read a.ts'],
    ['read without name falls to the command', [{ type: 'read' }], 'git status'],
    ['listing', [{ type: 'listFiles', path: 'src' }], 'Listed src'],
    ['listing without path', [{ type: 'listFiles' }], 'Listed files'],
    ['search', [{ type: 'search', query: 'foo' }], 'Searched for foo'],
    ['search without query', [{ type: 'search' }], 'Searched files'],
    ['other action with its command', [{ type: 'unknown', command: 'make' }], 'make'],
    ['other action without a command', [{ type: 'unknown' }], 'git status'],
    ['several reads', [{ type: 'read', name: 'a' }, { type: 'read', name: 'b' }, { type: 'read', name: 'c' }], 'Read 3 files'],
    ['mixed actions', [{ type: 'read', name: 'a' }, { type: 'search', query: 'x' }], 'git status'],
    ['no actions', [], 'git status'],
    ['actions missing', undefined, 'git status'],
  ];
  it.each(cases)('%s', (_name, actions, label) => expect(commandLabel(actions, 'git status')).toBe(label));
});

describe('computerActionLabel', () => {
  const cases: [string, unknown, string][] = [
    ['click', { x: 10, y: 20 }, 'Click at (10, 20)'],
    ['click', { ref: '@s1:e4', button: 'right', double: true }, 'Double-right-click @s1:e4'],
    ['click', { ref: '@s1:e4', button: 'left' }, 'Click @s1:e4'],
    ['click', { button: 'middle' }, 'Middle-click'],
    ['move_mouse', { x: 1, y: 2 }, 'Move the mouse at (1, 2)'],
    ['drag', { x: 1, y: 2, to_x: 3, to_y: 4 }, 'Drag from (1, 2) to (3, 4)'],
    ['scroll', { x: 5, y: 6 }, 'Scroll down at (5, 6)'],
    ['scroll', { ref: '@s2:e1', amount: -2 }, 'Scroll up over @s2:e1'],
    ['scroll', {}, 'Scroll down'],
    ['type_text', { text: 'hi' }, 'Type "hi"'],
    ['type_text', {}, 'Type ""'],
    ['type_text', { text: 'hi', ref: '@s1:e3' }, 'Type "hi" into @s1:e3'],
    ['press_keys', { keys: 'ctrl+s' }, 'Press ctrl+s'],
    ['press_keys', {}, 'Press '],
    ['batch', { steps: [] }, 'Do nothing'],
    ['batch', { steps: 'x' }, 'Do nothing'],
    ['batch', { steps: [{ tool: 'click', ref: '@s1:e2' }, { tool: 'press_keys', keys: 'Enter' }] }, 'Click @s1:e2, then Press Enter'],
    ['snapshot', { app: 'Files' }, 'Read the controls of Files'],
    ['snapshot', {}, 'Read the controls on screen'],
    ['screenshot', {}, 'Look at the screen'],
    ['wait', { ms: 100 }, 'Wait for the screen'],
    ['launch_rockets', {}, 'launch_rockets'],
    ['click', null, 'Click'],
  ];
  it.each(cases)('%s %j', (tool, args, label) => expect(computerActionLabel(tool, args)).toBe(label));

  it('names referenced elements from the newest snapshot', () => {
    const items = [snapshotCall];
    expect(computerActionLabel('click', { ref: '@s1:e2' }, items)).toBe('Click button "Back" in Files');
    expect(computerActionLabel('type_text', { text: 'x', ref: '@s1:e3' }, items)).toBe('Type "x" into textfield "Search" in Files');
    expect(computerActionLabel('scroll', { ref: '@s1:e4' }, items)).toBe('Scroll down over list "Places" in Files');
    expect(computerActionLabel('click', { ref: '@s1:e9' }, items)).toBe('Click @s1:e9');
  });
});

describe('snapshotElementName', () => {
  it('reads the newest snapshot that lists the reference', () => {
    const newer = computer('n', { tool: 'snapshot', result: { content: [{ type: 'text', text: 'window "Other" @s1:e1' }] } });
    expect(snapshotElementName([snapshotCall, newer], '@s1:e1')).toBe('window "Other"');
    expect(snapshotElementName([snapshotCall, newer], '@s1:e2')).toBe('button "Back" in Files');
  });
  it('matches whole references only', () => {
    expect(snapshotElementName([snapshotCall], '@s1:e')).toBeUndefined();
    expect(snapshotElementName([snapshotCall], 's1:e1')).toBeUndefined();
    const ten = computer('t', { result: { content: [{ type: 'text', text: 'button "Ten" @s1:e10' }] } });
    expect(snapshotElementName([ten], '@s1:e1')).toBeUndefined();
  });
  it('ignores calls of other servers and items without text', () => {
    const other: Item = { ...snapshotCall, id: 'o', server: 'workspace' };
    expect(snapshotElementName([other], '@s1:e2')).toBeUndefined();
    expect(snapshotElementName([computer('x', { result: null })], '@s1:e2')).toBeUndefined();
  });
});

describe('itemLabel', () => {
  const cases: [Partial<Item>, string][] = [
    [{ type: 'commandExecution', command: 'ls -la', commandActions: [] }, 'ls -la'],
    [{ type: 'fileChange', status: 'inProgress', changes: [{ path: '/p/src/a.ts' }, { path: 'b.md' }] }, 'Editing a.ts, b.md'],
    [{ type: 'fileChange', status: 'completed', changes: [{ path: 'C:\\p\\x.rs' }] }, 'Edited x.rs'],
    [{ type: 'mcpToolCall', server: 'computer', tool: 'click', arguments: { x: 1, y: 2 } }, 'Click at (1, 2)'],
    [{ type: 'mcpToolCall', server: 'github', tool: 'list_issues' }, 'github · list_issues'],
    [{ type: 'dynamicToolCall', tool: 'lookup' }, 'lookup'],
    [{ type: 'webSearch', query: 'zustand' }, 'Searching the web for zustand'],
    [{ type: 'collabAgentToolCall', tool: 'spawn' }, 'Agents: spawn'],
    [{ type: 'reasoning' }, 'Thinking'],
    [{ type: 'agentMessage' }, 'Writing a reply'],
    [{ type: 'sleep', durationMs: 61_000 }, 'Waiting 1m 1s'],
    [{ type: 'plan' }, 'Working'],
    [{ type: 'other' }, 'Working'],
  ];
  it.each(cases)('%j', (item, label) => expect(itemLabel({ id: 'i', ...item } as Item)).toBe(label));
});

describe('tool calls for approvals', () => {
  const running = (id: string, server: string) => ({ id, type: 'mcpToolCall', server, status: 'inProgress', tool: 't' }) as Item;
  it('takes the newest running call of the named server only', () => {
    const items = [running('c1', 'computer'), running('g1', 'github'), { ...running('c2', 'computer'), status: 'completed' }];
    expect(runningToolCall(items, 'computer')?.id).toBe('c1');
    expect(runningToolCall(items, 'github')?.id).toBe('g1');
    expect(runningToolCall(items, 'slack')).toBeUndefined();
    expect(runningToolCall(items, undefined)).toBeUndefined();
    expect(runningToolCall([...items, running('c3', 'computer')], 'computer')?.id).toBe('c3');
  });

  it('finds the last screenshot with its size', () => {
    const withoutSize = computer('ns', { result: { content: [{ type: 'text', text: 'no size' }, { type: 'image', mimeType: 'image/png', data: 'B' }] } });
    expect(lastScreenshot([shot('a', 800, 600, 'OLD'), withoutSize])).toEqual({ src: 'data:image/jpeg;base64,OLD', width: 800, height: 600 });
    expect(lastScreenshot([shot('a', 800, 600, 'OLD'), shot('b', 1000, 700, 'NEW')])?.src).toBe('data:image/jpeg;base64,NEW');
    expect(lastScreenshot([snapshotCall, withoutSize])).toBeUndefined();
  });

  it('places points in percent of the screenshot', () => {
    const items = [shot('s', 1000, 600)];
    expect(screenPreviewFor(items, { x: 500, y: 300 })).toEqual({ src: 'data:image/jpeg;base64,AAAA', points: [{ x: 50, y: 50 }] });
    expect(screenPreviewFor(items, { x: 0, y: 0, to_x: 1000, to_y: 600 })?.points).toEqual([
      { x: 0, y: 0 },
      { x: 100, y: 100 },
    ]);
    expect(screenPreviewFor(items, { x: '5', y: 3 })?.points).toEqual([]);
    expect(screenPreviewFor([], { x: 1, y: 1 })).toBeUndefined();
  });
});

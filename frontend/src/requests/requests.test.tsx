// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../bridge/native', async () => (await import('../store/test_bridge')).nativeModule);

import { notify, request, resetPage, responses, setChat, threadId, turn } from '../chat/test_chat';
import { appStore } from '../store/app_store';
import { bridge } from '../store/test_bridge';
import type { Item, ServerRequest } from '../store/types';
import { decisionLabel, isToolCallApproval } from './decision_label';
import { RequestSlot } from './request_slot';

afterEach(cleanup);
beforeEach(() => resetPage());

function show(...requests: ServerRequest[]) {
  appStore.setState({ requests });
  return render(<RequestSlot threadId={threadId} />);
}

const buttons = () => screen.queryAllByRole('button').map((b) => b.textContent);
const click = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
// Lets the answer's promise chain reach the bridge.
const settle = () => act(async () => undefined);

describe('decisionLabel', () => {
  const cases: [unknown, 'command' | 'file', string][] = [
    [{ acceptWithExecpolicyAmendment: { execpolicy_amendment: ['ls'] } }, 'command', 'Always allow this command'],
    [{ applyNetworkPolicyAmendment: { host: 'x' } }, 'command', 'Always allow this host'],
    [{ somethingNew: 1 }, 'command', 'Allow'],
    ['accept', 'command', 'Allow'],
    ['accept', 'file', 'Apply'],
    ['acceptForSession', 'file', 'Allow for this session'],
    ['decline', 'command', 'Decline'],
    ['cancel', 'command', 'Decline and stop'],
    ['later', 'command', 'later'],
  ];
  it.each(cases)('%j as %s', (decision, kind, label) => expect(decisionLabel(decision, kind)).toBe(label));

  it('recognises tool-call approvals by either meta key', () => {
    expect(isToolCallApproval({ _meta: { quarn_approval_kind: 'mcp_tool_call' } })).toBe(true);
    expect(isToolCallApproval({ meta: { quarn_approval_kind: 'mcp_tool_call' } })).toBe(true);
    expect(isToolCallApproval({ _meta: { quarn_approval_kind: 'other' }, meta: { quarn_approval_kind: 'mcp_tool_call' } })).toBe(false);
    expect(isToolCallApproval({})).toBe(false);
    expect(isToolCallApproval(null)).toBe(false);
  });
});

describe('answers', () => {
  const amendment = { acceptWithExecpolicyAmendment: { execpolicy_amendment: ['npm', 'test'] } };
  const command = (params: Record<string, unknown>) => request(7, 'item/commandExecution/requestApproval', { command: 'npm test', ...params });
  const fileChange = request('f1', 'item/fileChange/requestApproval', { itemId: 'fc' });
  const permissions = request(9, 'item/permissions/requestApproval', { permissions: { network: true }, reason: 'to fetch' });
  const toolCall = request(11, 'mcpServer/elicitation/request', {
    serverName: 'github',
    message: 'Allow the call?',
    _meta: { quarn_approval_kind: 'mcp_tool_call' },
  });
  const form = request(12, 'mcpServer/elicitation/request', { serverName: 'jira', message: 'Details', requestedSchema: { properties: {} } });

  const cases: [string, ServerRequest, string[], string, unknown][] = [
    ['command offered an amendment', command({ availableDecisions: [amendment, 'decline'] }), ['Always allow this command', 'Decline'], 'Always allow this command', { decision: amendment }],
    ['command without offers', command({}), ['Allow', 'Allow for this session', 'Decline', 'Decline and stop'], 'Decline and stop', { decision: 'cancel' }],
    ['command for the session', command({}), ['Allow', 'Allow for this session', 'Decline', 'Decline and stop'], 'Allow for this session', { decision: 'acceptForSession' }],
    ['file change applied', fileChange, ['Apply', 'Allow for this session', 'Decline', 'Decline and stop'], 'Apply', { decision: 'accept' }],
    ['file change declined', fileChange, ['Apply', 'Allow for this session', 'Decline', 'Decline and stop'], 'Decline', { decision: 'decline' }],
    ['permissions for the turn', permissions, ['Grant for this turn', 'Grant for this session', 'Deny'], 'Grant for this turn', { permissions: { network: true }, scope: 'turn' }],
    ['permissions for the session', permissions, ['Grant for this turn', 'Grant for this session', 'Deny'], 'Grant for this session', { permissions: { network: true }, scope: 'session' }],
    ['permissions denied', permissions, ['Grant for this turn', 'Grant for this session', 'Deny'], 'Deny', { permissions: {}, scope: 'turn' }],
    ['tool call allowed', toolCall, ['Allow', 'Decline'], 'Allow', { action: 'accept', content: {}, _meta: null }],
    ['tool call declined', toolCall, ['Allow', 'Decline'], 'Decline', { action: 'decline', content: null, _meta: null }],
    ['form declined', form, ['Continue', 'Decline'], 'Decline', { action: 'decline', content: null, _meta: null }],
    ['empty form continued', form, ['Continue', 'Decline'], 'Continue', { action: 'accept', content: {}, _meta: null }],
  ];
  it.each(cases)('%s', async (_name, req, labels, pick, result) => {
    show(req);
    expect(screen.getByRole('alertdialog', { name: 'Brivane needs your input' })).toBeTruthy();
    expect(buttons()).toEqual(labels);
    click(pick);
    expect(appStore.getState().requests).toEqual([]);
    await settle();
    expect(responses()).toEqual([{ id: req.id, result }]);
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it('reports a failed answer and does not bring the card back', async () => {
    bridge.onCommand('rpc_respond', () => {
      throw 'the Brivane harness is not running';
    });
    show(command({}));
    click('Allow');
    await settle();
    expect(appStore.getState().error).toBe('the Brivane harness is not running');
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });
});

describe('command and file-change cards', () => {
  it('asks about network access by host and shows what will run where', () => {
    show(request(1, 'item/commandExecution/requestApproval', { command: 'curl x', cwd: '/p', reason: 'fetch', networkApprovalContext: { host: 'example.org' } }));
    expect(screen.getByText('Allow network access to example.org?')).toBeTruthy();
    expect(screen.getByText('curl x')).toBeTruthy();
    expect(screen.getByText('/p')).toBeTruthy();
    expect(screen.getByText('fetch')).toBeTruthy();
    cleanup();
    show(request(2, 'item/commandExecution/requestApproval', { command: 'ls' }));
    expect(screen.getByText('Run this command?')).toBeTruthy();
  });

  it("shows the edits of the thread's item, open when there is one file", () => {
    const diff = '@@ -1 +1,2 @@\n a\n+b\n';
    const edit = (changes: unknown[]): Item => ({ id: 'fc', type: 'fileChange', status: 'inProgress', changes });
    setChat({ turns: [turn('u1', [edit([{ path: 'src/a.ts', diff, kind: { type: 'update' } }])], { status: 'inProgress' })] });
    show(request(3, 'item/fileChange/requestApproval', { itemId: 'fc', grantRoot: '/p/src', reason: 'refactor' }));
    expect(screen.getByText('Apply these edits?')).toBeTruthy();
    expect(screen.getByText('Write access to /p/src')).toBeTruthy();
    expect(screen.getByRole('button', { name: /src\/a\.ts/ }).getAttribute('aria-expanded')).toBe('true');
    cleanup();
    setChat({ turns: [turn('u1', [edit([{ path: 'a', diff }, { path: 'b', diff }])])] });
    show(request(4, 'item/fileChange/requestApproval', { itemId: 'fc' }));
    expect(screen.getByRole('button', { name: /^a/ }).getAttribute('aria-expanded')).toBe('false');
    cleanup();
    show(request(5, 'item/fileChange/requestApproval', { itemId: 'missing' }));
    expect(buttons()).toEqual(['Apply', 'Allow for this session', 'Decline', 'Decline and stop']);
  });
});

describe('questions card', () => {
  const questions = request(20, 'item/tool/requestUserInput', {
    questions: [
      { id: 'color', header: 'Colour', question: 'Which colour?', options: [{ label: 'Red', description: 'warm' }, { label: 'Blue' }], isOther: true },
      { id: 'token', header: 'Token', question: 'Your token?', isSecret: true },
    ],
  });
  const answerButton = () => screen.getByRole('button', { name: 'Answer' }) as HTMLButtonElement;

  it('answers only when every question has a non-blank answer, as entered', async () => {
    show(questions);
    expect(answerButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: /Red/ }));
    expect(answerButton().disabled).toBe(true);
    const token = screen.getByLabelText('Token') as HTMLInputElement;
    expect(token.type).toBe('password');
    expect(token.placeholder).toBe('Your answer');
    fireEvent.change(token, { target: { value: '   ' } });
    expect(answerButton().disabled).toBe(true);
    fireEvent.change(token, { target: { value: ' s3cret ' } });
    expect(answerButton().disabled).toBe(false);
    fireEvent.click(answerButton());
    await settle();
    expect(responses()).toEqual([{ id: 20, result: { answers: { color: { answers: ['Red'] }, token: { answers: [' s3cret '] } } } }]);
  });

  it('lets an option replace a typed answer and empties the field', () => {
    show(questions);
    const other = screen.getByLabelText('Colour') as HTMLInputElement;
    expect(other.placeholder).toBe('Something else');
    expect(other.type).toBe('text');
    fireEvent.change(other, { target: { value: 'Green' } });
    expect((screen.getByRole('radio', { name: /Red/ }) as HTMLInputElement).checked).toBe(false);
    fireEvent.click(screen.getByRole('radio', { name: /Blue/ }));
    expect(other.value).toBe('');
    expect((screen.getByRole('radio', { name: /Blue/ }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByText('— warm', { exact: false })).toBeTruthy();
  });
});

describe('elicitation cards', () => {
  it('sends only the fields the user changed, numbers as numbers', async () => {
    show(
      request(30, 'mcpServer/elicitation/request', {
        serverName: 'jira',
        message: 'Ticket details',
        requestedSchema: {
          properties: {
            count: { type: 'integer', title: 'How many' },
            urgent: { type: 'boolean', title: 'Urgent' },
            notify: { type: 'boolean' },
            title: { type: 'string' },
          },
        },
      }),
    );
    expect(screen.getByText('jira is asking')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('How many'), { target: { value: '3' } });
    fireEvent.click(screen.getByLabelText('notify'));
    fireEvent.change(screen.getByLabelText('title'), { target: { value: 'Bug' } });
    click('Continue');
    await settle();
    expect(responses()).toEqual([{ id: 30, result: { action: 'accept', content: { count: 3, notify: true, title: 'Bug' }, _meta: null } }]);
  });

  const link = (url: string) => request(31, 'mcpServer/elicitation/request', { serverName: 'github', message: 'Sign in', mode: 'url', url, requestedSchema: { properties: { x: { type: 'string' } } } });

  it('opens a web address and only then accepts', async () => {
    const opened: string[] = [];
    bridge.onCommand('plugin:opener|open_url', (a) => void opened.push(a.url));
    show(link('https://user@github.com/login?x=1'));
    expect(screen.queryByRole('textbox')).toBeNull();
    expect(screen.getByText('github.com').tagName).toBe('STRONG');
    click('Open link');
    await settle();
    expect(opened).toEqual(['https://user@github.com/login?x=1']);
    expect(responses()).toEqual([{ id: 31, result: { action: 'accept', content: null, _meta: null } }]);
  });

  it('keeps the card and shows why when the address cannot be opened', async () => {
    bridge.onCommand('plugin:opener|open_url', () => {
      throw 'no browser';
    });
    show(link('https://github.com/login'));
    click('Open link');
    await settle();
    expect(screen.getByText('no browser')).toBeTruthy();
    expect(responses()).toEqual([]);
    expect(appStore.getState().requests).toHaveLength(1);
  });

  it('does not open other kinds of address', () => {
    show(link('file:///etc/passwd'));
    expect((screen.getByRole('button', { name: 'Open link' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('Only http and https addresses can be opened.')).toBeTruthy();
  });
});

describe('tool-call approval card', () => {
  const approval = (serverName: string) =>
    request(40, 'mcpServer/elicitation/request', { serverName, message: 'Allow the computer to act?', meta: { quarn_approval_kind: 'mcp_tool_call' } });
  const screenshot: Item = {
    id: 's',
    type: 'mcpToolCall',
    server: 'computer',
    tool: 'screenshot',
    status: 'completed',
    result: { content: [{ type: 'text', text: 'Screenshot is 1000x600.' }, { type: 'image', mimeType: 'image/jpeg', data: 'QUJD' }] },
  };
  const click500: Item = { id: 'c', type: 'mcpToolCall', server: 'computer', tool: 'click', status: 'inProgress', arguments: { x: 500, y: 300 } };

  it('shows the computer action on the last screenshot', () => {
    setChat({ turns: [turn('u', [screenshot, click500], { status: 'inProgress' })] });
    show(approval('computer'));
    expect(screen.getByText('Click at (500, 300)?')).toBeTruthy();
    const img = screen.getByAltText('The screen as the agent last saw it') as HTMLImageElement;
    expect(img.src).toBe('data:image/jpeg;base64,QUJD');
    const marker = screen.getByTestId('screen-marker');
    expect([marker.style.left, marker.style.top]).toEqual(['50%', '50%']);
  });

  it("follows the chat: the server's message until its call arrives, never another server's call", () => {
    const other: Item = { ...click500, id: 'g', server: 'github', tool: 'list_issues', arguments: { repo: 'a/b' } };
    setChat({ turns: [turn('u', [screenshot, other], { status: 'inProgress' })] });
    show(approval('computer'));
    expect(screen.getByText('Allow the computer to act?')).toBeTruthy();
    expect(screen.queryByAltText('The screen as the agent last saw it')).toBeNull();
    act(() => notify('item/started', { turnId: 'u', item: click500 }));
    expect(screen.getByText('Click at (500, 300)?')).toBeTruthy();
  });

  it("shows another server's call with its arguments", () => {
    const call: Item = { ...click500, id: 'g', server: 'github', tool: 'list_issues', arguments: { repo: 'a/b' } };
    setChat({ turns: [turn('u', [call], { status: 'inProgress' })] });
    show(approval('github'));
    expect(screen.getByText('Run list_issues from github?')).toBeTruthy();
    expect(screen.getByText(/"repo": "a\/b"/)).toBeTruthy();
  });
});

describe('request slot', () => {
  it("shows the thread's requests one at a time, with fresh fields, and not other threads'", async () => {
    const q = (id: number, question: string) => request(id, 'item/tool/requestUserInput', { questions: [{ id: 'a', header: question, question }] });
    const elsewhere = { ...q(50, 'Elsewhere?'), params: { ...q(50, 'Elsewhere?').params, threadId: 'other' } };
    show(elsewhere, q(51, 'First?'), q(52, 'Second?'));
    expect(screen.queryByText('Elsewhere?')).toBeNull();
    fireEvent.change(screen.getByRole('textbox', { name: 'First?' }), { target: { value: 'one' } });
    click('Answer');
    expect((screen.getByRole('textbox', { name: 'Second?' }) as HTMLInputElement).value).toBe('');
    await settle();
    expect(responses()).toEqual([{ id: 51, result: { answers: { a: { answers: ['one'] } } } }]);
    expect(appStore.getState().requests.map((r) => r.id)).toEqual([50, 52]);
  });

  it('drops the card when the harness resolves the request elsewhere', async () => {
    show(request(60, 'item/commandExecution/requestApproval', { command: 'ls' }));
    const { applyNotification } = await import('../store/notifications');
    act(() => applyNotification('serverRequest/resolved', { requestId: 60 }));
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(responses()).toEqual([]);
  });
});

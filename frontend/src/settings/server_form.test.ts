import { describe, expect, it } from 'vitest';
import { computerReady } from './computer_page';
import { serverRow } from './mcp_page';
import { emptyForm, entryFromForm, formFromEntry, serversFromJson, type ServerForm } from './server_form';

const form = (extra: Partial<ServerForm>): ServerForm => ({ ...emptyForm, name: 'srv', command: 'npx', ...extra });
const failure = (run: () => unknown) => {
  try {
    run();
  } catch (e) {
    return (e as Error).message;
  }
  return 'no failure';
};

describe('pasting', () => {
  it('reads a wrapped server, an unwrapped one and several', () => {
    const one = serversFromJson(JSON.stringify({ mcpServers: { 'my server': { command: 'npx', args: ['-y', 'pkg'] } } }));
    expect(one.count).toBe(1);
    expect(one.form).toMatchObject({ name: 'my-server', transport: 'stdio', command: 'npx', args: '-y\npkg' });
    const url = serversFromJson(JSON.stringify({ url: 'https://x.example/mcp', headers: { 'X-A': 'b' } }));
    expect(url.form).toMatchObject({ name: 'server', transport: 'http', url: 'https://x.example/mcp', headers: 'X-A: b' });
    const three = serversFromJson(JSON.stringify({ servers: { a: { command: 'a' }, b: { url: 'http://b' }, c: { command: 'c' }, d: {} } }));
    expect(three.count).toBe(3);
    expect(three.form.name).toBe('a');
    const loose = serversFromJson(JSON.stringify({ x: { command: 'x', args: 'not a list', env: ['A=1'] } }));
    expect(loose.form).toMatchObject({ args: '', env: '' });
  });

  it.each([
    ['not json', "That isn't valid JSON."],
    ['{"mcpServers":{}}', 'No MCP servers found in that JSON.'],
    ['[1, 2]', 'No MCP servers found in that JSON.'],
    ['"text"', 'No MCP servers found in that JSON.'],
  ])('refuses %s', (text, message) => {
    expect(failure(() => serversFromJson(text))).toBe(message);
  });
});

describe('entries', () => {
  it('turns an entry into a form', () => {
    expect(
      formFromEntry('gh', {
        command: 'npx',
        args: ['a', 'b'],
        env: { TOKEN: 'x' },
        cwd: 5,
        startup_timeout_sec: 20,
        tool_timeout_sec: '9',
        default_tools_approval_mode: 'prompt',
      }),
    ).toEqual({ ...emptyForm, name: 'gh', command: 'npx', args: 'a\nb', env: 'TOKEN=x', startupTimeout: '20', approval: 'prompt' });
    expect(formFromEntry('h', { url: 'https://h/mcp', http_headers: { A: 'b' }, bearer_token_env_var: 'T' })).toMatchObject({
      transport: 'http',
      headers: 'A: b',
      bearerEnv: 'T',
    });
  });

  it.each([
    ['bad name', form({ name: 'a.b' }), 'Name can only use letters, numbers, - and _.'],
    ['blank command', form({ command: '  ' }), 'Enter the command that starts the server.'],
    ['env without =', form({ env: 'TOKEN' }), 'Environment line needs "=": TOKEN'],
    ['env starting with =', form({ env: '=x' }), 'Environment line needs "=": =x'],
    ['env with a blank key', form({ env: ' =x' }), 'Environment line needs "=": =x'],
    ['header without :', form({ transport: 'http', url: 'https://h', headers: 'X-A b' }), 'Header line needs ":": X-A b'],
    ['url scheme', form({ transport: 'http', url: 'ftp://h' }), 'URL must start with http(s)://'],
    ['startup 0', form({ startupTimeout: '0' }), 'Startup timeout must be a positive number.'],
    ['startup abc', form({ startupTimeout: 'abc' }), 'Startup timeout must be a positive number.'],
    ['tool -1', form({ toolTimeout: '-1' }), 'Tool timeout must be a positive number.'],
  ])('refuses %s', (_name, value, message) => {
    expect(failure(() => entryFromForm(value, null))).toBe(message);
  });

  it('builds the entry, keeping what the form does not own', () => {
    expect(entryFromForm(form({ args: ' -y \n\n pkg ', env: 'A = 1\nB=x=y', cwd: ' /w ', startupTimeout: '' }), null)).toEqual({
      command: 'npx',
      args: ['-y', 'pkg'],
      env: { A: '1', B: 'x=y' },
      cwd: '/w',
    });
    const existing = { command: 'old', args: ['x'], env: { A: '1' }, cwd: '/c', enabled: false, tools: { t: { approval_mode: 'prompt' } }, environment_id: 'e', note: null };
    expect(
      entryFromForm(form({ transport: 'http', url: ' https://h/mcp ', headers: 'X-A: b:c', toolTimeout: '2.5', approval: 'approve' }), existing),
    ).toEqual({
      enabled: false,
      tools: { t: { approval_mode: 'prompt' } },
      url: 'https://h/mcp',
      http_headers: { 'X-A': 'b:c' },
      tool_timeout_sec: 2.5,
      default_tools_approval_mode: 'approve',
    });
  });
});

describe('status rows', () => {
  it.each([
    ['disabled', { enabled: false }, { name: 'a', tools: { x: {} } }, 'idle', 'Off'],
    ['connected with tools', {}, { name: 'a', tools: { x: {}, y: {} } }, 'ok', '2 tools'],
    ['connected by its info', {}, { name: 'a', serverInfo: {}, tools: { x: {} } }, 'ok', '1 tool'],
    ['connected before sign-in', {}, { name: 'a', serverInfo: {}, authStatus: 'notLoggedIn' }, 'ok', '0 tools'],
    ['needs sign-in', {}, { name: 'a', authStatus: 'notLoggedIn' }, 'warn', 'Needs sign-in'],
    ['not connected', {}, undefined, 'bad', 'Not connected'],
  ])('%s', (_name, entry, status, tone, note) => {
    expect(serverRow(entry, status)).toMatchObject({ tone, note });
  });
});

describe('ready', () => {
  const portal = (available: boolean, allowed: boolean) => ({ available, allowed, install: null, reason: null });
  it.each([
    [null, null, true],
    [portal(true, true), null, true],
    [portal(true, false), null, false],
    [portal(false, true), null, false],
    [null, { accessibility: true, screen: true }, true],
    [null, { accessibility: true, screen: false }, false],
    [portal(true, true), { accessibility: false, screen: true }, false],
  ])('portal %j, permissions %j: %s', (status, permissions, ready) => {
    expect(computerReady(status, permissions)).toBe(ready);
  });
});

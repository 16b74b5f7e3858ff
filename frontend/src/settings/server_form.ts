// The MCP server form and its conversions: a configured entry to a form, a
// form back to an entry, and server definitions pasted as JSON.

import type { Obj } from '../store/types';

export type Transport = 'stdio' | 'http';

export interface ServerForm {
  name: string;
  transport: Transport;
  command: string;
  args: string;
  env: string;
  cwd: string;
  url: string;
  bearerEnv: string;
  headers: string;
  startupTimeout: string;
  toolTimeout: string;
  approval: string;
}

export const emptyForm: ServerForm = {
  name: '',
  transport: 'stdio',
  command: '',
  args: '',
  env: '',
  cwd: '',
  url: '',
  bearerEnv: '',
  headers: '',
  startupTimeout: '',
  toolTimeout: '',
  approval: '',
};

// The keys of an entry the form owns; every other key is kept on saving.
const formKeys = [
  'command',
  'args',
  'env',
  'cwd',
  'url',
  'bearer_token_env_var',
  'http_headers',
  'startup_timeout_sec',
  'tool_timeout_sec',
  'default_tools_approval_mode',
];

export const namePattern = /^[A-Za-z0-9_-]+$/;

const text = (value: unknown) => (typeof value === 'string' ? value : '');
const isObject = (value: unknown): value is Obj => typeof value === 'object' && value !== null && !Array.isArray(value);
const lines = (value: unknown) => (Array.isArray(value) ? value.map(String).join('\n') : '');
const pairs = (value: unknown, separator: string) =>
  isObject(value)
    ? Object.entries(value)
        .map(([key, v]) => `${key}${separator}${String(v)}`)
        .join('\n')
    : '';
const numberText = (value: unknown) => (typeof value === 'number' ? String(value) : '');

export function formFromEntry(name: string, entry: Obj): ServerForm {
  return {
    name,
    transport: typeof entry.url === 'string' ? 'http' : 'stdio',
    command: text(entry.command),
    args: lines(entry.args),
    env: pairs(entry.env, '='),
    cwd: text(entry.cwd),
    url: text(entry.url),
    bearerEnv: text(entry.bearer_token_env_var),
    headers: pairs(entry.http_headers, ': '),
    startupTimeout: numberText(entry.startup_timeout_sec),
    toolTimeout: numberText(entry.tool_timeout_sec),
    approval: text(entry.default_tools_approval_mode),
  };
}

export interface Pasted {
  form: ServerForm;
  count: number;
}

const isServer = (value: unknown): value is Obj => isObject(value) && ('command' in value || 'url' in value);

// The first pasted server as a form, and how many there were.
export function serversFromJson(source: string): Pasted {
  let value: unknown;
  try {
    value = JSON.parse(source);
  } catch {
    throw new Error("That isn't valid JSON.");
  }
  let servers: [string, Obj][];
  if (isServer(value)) {
    servers = [['server', value]];
  } else {
    const holder = isObject(value) ? (value.mcpServers ?? value.servers ?? value) : null;
    servers = isObject(holder) ? Object.entries(holder).filter((entry): entry is [string, Obj] => isServer(entry[1])) : [];
  }
  if (servers.length === 0) throw new Error('No MCP servers found in that JSON.');
  const [key, server] = servers[0];
  const form: ServerForm = {
    ...emptyForm,
    name: key.replace(/[^A-Za-z0-9_-]/g, '-'),
    transport: typeof server.url === 'string' || 'url' in server ? 'http' : 'stdio',
    command: text(server.command),
    args: lines(server.args),
    env: pairs(server.env, '='),
    cwd: text(server.cwd),
    url: text(server.url),
    headers: pairs(server.headers, ': '),
  };
  return { form, count: servers.length };
}

function splitLines(source: string): string[] {
  return source
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

// "KEY=VALUE" or "Name: value" lines as a map; a line whose separator is
// missing or comes first fails with `failure(line)`.
function mapFromLines(source: string, separator: string, failure: (line: string) => string): Obj {
  const out: Obj = {};
  for (const line of splitLines(source)) {
    const at = line.indexOf(separator);
    if (at <= 0) throw new Error(failure(line));
    out[line.slice(0, at).trim()] = line.slice(at + 1).trim();
  }
  return out;
}

function timeout(source: string, what: string): number | null {
  if (source.trim() === '') return null;
  const value = Number(source.trim());
  if (!Number.isFinite(value) || value <= 0) throw new Error(`${what} timeout must be a positive number.`);
  return value;
}

// The entry to write for `form`, keeping what the form does not own of an
// existing entry (dropping environment_id and null values).
export function entryFromForm(form: ServerForm, existing: Obj | null): Obj {
  if (!namePattern.test(form.name)) throw new Error('Name can only use letters, numbers, - and _.');
  const entry: Obj = {};
  for (const [key, value] of Object.entries(existing ?? {})) {
    if (formKeys.includes(key) || key === 'environment_id' || value === null) continue;
    entry[key] = value;
  }
  const set = (key: string, value: unknown) => {
    if (value === '' || value === null) return;
    if (Array.isArray(value) && value.length === 0) return;
    if (isObject(value) && Object.keys(value).length === 0) return;
    entry[key] = value;
  };
  if (form.transport === 'stdio') {
    if (form.command.trim() === '') throw new Error('Enter the command that starts the server.');
    set('command', form.command.trim());
    set('args', splitLines(form.args));
    set('env', mapFromLines(form.env, '=', (line) => `Environment line needs "=": ${line}`));
    set('cwd', form.cwd.trim());
  } else {
    const url = form.url.trim();
    if (!url.startsWith('http://') && !url.startsWith('https://')) throw new Error('URL must start with http(s)://');
    set('url', url);
    set('bearer_token_env_var', form.bearerEnv.trim());
    set('http_headers', mapFromLines(form.headers, ':', (line) => `Header line needs ":": ${line}`));
  }
  set('startup_timeout_sec', timeout(form.startupTimeout, 'Startup'));
  set('tool_timeout_sec', timeout(form.toolTimeout, 'Tool'));
  set('default_tools_approval_mode', form.approval);
  return entry;
}

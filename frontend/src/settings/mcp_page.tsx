// The tool servers configured in the harness: their status, switching,
// editing, removing and signing in, and the built-in ones.

import { useCallback, useEffect, useState } from 'react';
import { harnessCall, reportError } from '../bridge/commands';
import { openExternal } from '../bridge/desktop';
import { writeServerEntry } from '../harness/tool_servers';
import { useAppStore } from '../store/app_store';
import type { Obj } from '../store/types';
import { PencilIcon, PlusIcon } from '../widgets/icons';
import { Spinner } from '../widgets/spinner';
import { StatusDot, type StatusTone } from '../widgets/status_dot';
import { emptyForm, formFromEntry, namePattern, type ServerForm } from './server_form';
import { ServerEditor } from './server_editor';

export interface ServerStatusRecord {
  name: string;
  tools?: Obj | null;
  authStatus?: string | null;
  serverInfo?: unknown;
}

export interface ServerRow {
  tone: StatusTone;
  note: string;
  needsSignIn: boolean;
}

const toolCount = (status: ServerStatusRecord | undefined) =>
  status?.tools && typeof status.tools === 'object' ? Object.keys(status.tools).length : 0;
const toolsText = (n: number) => `${n} ${n === 1 ? 'tool' : 'tools'}`;

// The dot and the short text of a configured server.
export function serverRow(entry: Obj, status: ServerStatusRecord | undefined): ServerRow {
  const enabled = entry.enabled !== false;
  const tools = toolCount(status);
  const needsSignIn = status?.authStatus === 'notLoggedIn';
  const connected = (status?.serverInfo !== undefined && status?.serverInfo !== null) || tools > 0;
  if (!enabled) return { tone: 'idle', note: 'Off', needsSignIn: false };
  if (connected) return { tone: 'ok', note: toolsText(tools), needsSignIn };
  if (needsSignIn) return { tone: 'warn', note: 'Needs sign-in', needsSignIn };
  return { tone: 'bad', note: 'Not connected', needsSignIn };
}

function describeEntry(entry: Obj): string {
  if (typeof entry.url === 'string') return entry.url;
  const args = Array.isArray(entry.args) ? entry.args.map(String) : [];
  return [typeof entry.command === 'string' ? entry.command : '', ...args].join(' ').trim();
}

interface Editing {
  form: ServerForm;
  existing: Obj | null;
}

export function McpServersPage() {
  const loginAt = useAppStore((s) => s.mcpLoginAt);
  const [entries, setEntries] = useState<Record<string, Obj>>({});
  const [statuses, setStatuses] = useState<ServerStatusRecord[] | null>(null);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);

  const load = useCallback(async () => {
    const [config, listed] = await Promise.allSettled([
      harnessCall<Obj>('config/read', {}),
      harnessCall<Obj>('mcpServerStatus/list', { detail: 'toolsAndAuthOnly' }),
    ]);
    if (config.status === 'fulfilled') {
      const servers = config.value?.config?.mcp_servers;
      setEntries(servers && typeof servers === 'object' ? servers : {});
    } else {
      reportError(config.reason);
    }
    if (listed.status === 'fulfilled') {
      setStatuses(Array.isArray(listed.value?.data) ? listed.value.data : []);
    } else {
      // Without the status list the configured servers read as not connected.
      setStatuses([]);
      reportError(listed.reason);
    }
  }, []);

  useEffect(() => {
    void load();
  }, [load, loginAt]);

  const act = (work: () => Promise<unknown>) => void work().then(load).catch(reportError);
  const names = Object.keys(entries)
    .filter((name) => name !== 'computer' && entries[name] && typeof entries[name] === 'object')
    .sort();
  const builtIn = (statuses ?? []).filter((s) => s.name !== 'computer' && !(s.name in entries));

  return (
    <>
      <div className="settings-mcp-head">
        <p className="settings-dim">
          MCP servers give Brivane extra tools. They're saved to config.toml, so the CLI uses them too. New chats pick up changes right
          away.
        </p>
        <button type="button" className="btn primary" onClick={() => setEditing({ form: { ...emptyForm }, existing: null })}>
          <PlusIcon size={14} /> Add server
        </button>
      </div>
      {statuses === null ? (
        <Spinner />
      ) : (
        <>
          {names.length === 0 && <p className="settings-dim">No servers added yet.</p>}
          {names.map((name) => {
            const entry = entries[name];
            const row = serverRow(entry, statuses.find((s) => s.name === name));
            const described = describeEntry(entry);
            const editable = namePattern.test(name);
            return (
              <div className="settings-server" key={name}>
                <div className="settings-server-line">
                  <StatusDot tone={row.tone} />
                  <span className="settings-server-name">{name}</span>
                  <span className="settings-small settings-dim">{row.note}</span>
                  <span className="settings-server-actions">
                    {row.needsSignIn && (
                      <button
                        type="button"
                        className="btn"
                        onClick={() =>
                          harnessCall<Obj>('mcpServer/oauth/login', { name })
                            .then((answer) => openExternal(String(answer?.authorizationUrl ?? '')))
                            .catch(reportError)
                        }
                      >
                        Sign in
                      </button>
                    )}
                    {editable && (
                      <>
                        <input
                          type="checkbox"
                          aria-label={`Enable ${name}`}
                          checked={entry.enabled !== false}
                          onChange={(e) => act(() => writeServerEntry(`mcp_servers.${name}.enabled`, e.target.checked))}
                        />
                        <button
                          type="button"
                          className="icon-btn"
                          aria-label={`Edit ${name}`}
                          title="Edit"
                          onClick={() => setEditing({ form: formFromEntry(name, entry), existing: entry })}
                        >
                          <PencilIcon size={14} />
                        </button>
                        {removing === name ? (
                          <>
                            <button
                              type="button"
                              className="btn danger"
                              onClick={() => {
                                setRemoving(null);
                                act(() => writeServerEntry(`mcp_servers.${name}`, null));
                              }}
                            >
                              Remove
                            </button>
                            <button type="button" className="btn" onClick={() => setRemoving(null)}>
                              Keep
                            </button>
                          </>
                        ) : (
                          <button type="button" className="icon-btn" aria-label={`Remove ${name}`} title="Remove" onClick={() => setRemoving(name)}>
                            ×
                          </button>
                        )}
                      </>
                    )}
                  </span>
                </div>
                <div className="settings-server-what" title={described}>
                  {described}
                </div>
                {!editable && <div className="settings-small settings-dim">Edit this server in config.toml.</div>}
              </div>
            );
          })}
          {builtIn.length > 0 && (
            <>
              <div className="settings-list-label">Built in</div>
              {builtIn.map((status) => (
                <div className="settings-server" key={status.name}>
                  <div className="settings-server-line">
                    <StatusDot tone="ok" />
                    <span className="settings-server-name">{status.name}</span>
                    <span className="settings-small settings-dim">{toolsText(toolCount(status))}</span>
                  </div>
                </div>
              ))}
            </>
          )}
        </>
      )}
      {editing && (
        <ServerEditor
          initial={editing.form}
          existing={editing.existing}
          configured={Object.keys(entries)}
          onClose={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            void load();
          }}
        />
      )}
    </>
  );
}

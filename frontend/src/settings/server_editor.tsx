// The modal form that adds or edits one MCP server, with pasting a
// definition from another application for a new one.

import { useState, type ReactNode } from 'react';
import { writeServerEntry } from '../harness/tool_servers';
import { useCoveringLayer } from '../store/covering';
import type { Obj } from '../store/types';
import { entryFromForm, serversFromJson, type ServerForm } from './server_form';

const pastePlaceholder = `{
  "mcpServers": {
    "github": {
      "command": "npx",
      "args": ["-y", "@modelcontextprotocol/server-github"]
    }
  }
}`;

const messageOf = (error: unknown) => (error instanceof Error ? error.message : typeof error === 'string' ? error : String(error));

interface Props {
  initial: ServerForm;
  existing: Obj | null;
  configured: string[];
  onClose: () => void;
  onSaved: () => void;
}

function Field({ label, hint, children }: { label: string; hint?: string; children: ReactNode }) {
  return (
    <label className="settings-field">
      <span className="settings-field-label">{label}</span>
      {children}
      {hint && <span className="settings-small settings-dim">{hint}</span>}
    </label>
  );
}

export function ServerEditor({ initial, existing, configured, onClose, onSaved }: Props) {
  useCoveringLayer(true);
  const editing = existing !== null;
  const [form, setForm] = useState<ServerForm>(initial);
  const [pasting, setPasting] = useState(false);
  const [pasted, setPasted] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const change = (key: keyof ServerForm) => (e: { target: { value: string } }) => setForm((f) => ({ ...f, [key]: e.target.value }));

  const usePasted = () => {
    try {
      const { form: next, count } = serversFromJson(pasted);
      setForm(next);
      setPasting(false);
      setError(count > 1 ? `Found ${count} servers; add the others one at a time.` : null);
    } catch (e) {
      setError(messageOf(e));
    }
  };

  const save = async () => {
    setError(null);
    setSaving(true);
    try {
      if (!editing && configured.includes(form.name)) throw new Error(`A server called ${form.name} already exists.`);
      const entry = entryFromForm(form, existing);
      await writeServerEntry(`mcp_servers.${form.name}`, entry);
      onSaved();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <div className="modal-backdrop">
      <form
        className="modal settings-editor"
        role="dialog"
        aria-modal="true"
        aria-label={editing ? 'Edit MCP server' : 'Add MCP server'}
        onSubmit={(e) => {
          e.preventDefault();
          if (!pasting) void save();
        }}
      >
        <h2>{editing ? `Edit ${form.name}` : 'Add MCP server'}</h2>
        {!editing && (
          <button type="button" className="link-btn" onClick={() => setPasting(!pasting)}>
            {pasting ? 'Fill in the form instead' : 'Paste JSON from another app'}
          </button>
        )}
        {pasting ? (
          <>
            <textarea
              className="field settings-code"
              rows={9}
              aria-label="Server JSON"
              placeholder={pastePlaceholder}
              value={pasted}
              onChange={(e) => setPasted(e.target.value)}
            />
            <div className="settings-actions">
              <button type="button" className="btn" onClick={usePasted}>
                Use this JSON
              </button>
            </div>
          </>
        ) : (
          <>
            <Field label="Name">
              <input className="field" placeholder="github" value={form.name} disabled={editing} onChange={change('name')} />
            </Field>
            <Field label="Type">
              <select value={form.transport} onChange={change('transport')}>
                <option value="stdio">Local command (stdio)</option>
                <option value="http">Remote URL (HTTP)</option>
              </select>
            </Field>
            {form.transport === 'http' ? (
              <>
                <Field label="URL">
                  <input className="field" placeholder="https://example.com/mcp" value={form.url} onChange={change('url')} />
                </Field>
                <Field label="Bearer token variable" hint="The name of an environment variable holding the token, not the token.">
                  <input className="field" placeholder="GITHUB_TOKEN" value={form.bearerEnv} onChange={change('bearerEnv')} />
                </Field>
                <Field label="Headers" hint="One per line. Saved as plain text in config.toml.">
                  <textarea className="field" rows={2} placeholder="X-Team: red" value={form.headers} onChange={change('headers')} />
                </Field>
              </>
            ) : (
              <>
                <Field label="Command">
                  <input className="field" placeholder="npx" value={form.command} onChange={change('command')} />
                </Field>
                <Field label="Arguments" hint="One per line.">
                  <textarea className="field" rows={3} value={form.args} onChange={change('args')} />
                </Field>
                <Field label="Environment" hint="KEY=VALUE, one per line. Saved as plain text in config.toml.">
                  <textarea className="field" rows={2} value={form.env} onChange={change('env')} />
                </Field>
                <Field label="Working folder">
                  <input className="field" value={form.cwd} onChange={change('cwd')} />
                </Field>
              </>
            )}
            <Field label="Tool approval">
              <select value={form.approval} onChange={change('approval')}>
                <option value="">Default</option>
                <option value="prompt">Always ask</option>
                <option value="auto">Harness decides</option>
                <option value="approve">Never ask</option>
              </select>
            </Field>
            <Field label="Startup timeout (s)">
              <input className="field" inputMode="decimal" value={form.startupTimeout} onChange={change('startupTimeout')} />
            </Field>
            <Field label="Tool timeout (s)">
              <input className="field" inputMode="decimal" value={form.toolTimeout} onChange={change('toolTimeout')} />
            </Field>
          </>
        )}
        {error && (
          <div className="error-line" role="alert">
            {error}
          </div>
        )}
        <div className="modal-buttons">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          {!pasting && (
            <button type="submit" className="btn primary" disabled={saving}>
              {editing ? 'Save' : 'Add server'}
            </button>
          )}
        </div>
      </form>
    </div>
  );
}

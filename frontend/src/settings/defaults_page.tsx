// The default model and effort, saved to the harness's configuration.

import { useRef, useState } from 'react';
import { reportError } from '../bridge/commands';
import { batchWrite, type ConfigEdit } from '../harness/tool_servers';
import { findModel, supportedEfforts } from '../lib/effort';
import { useAppStore } from '../store/app_store';
import { SettingsRow } from './settings_row';

export async function saveDefaults(model: string, effort: string | null): Promise<void> {
  const edits: ConfigEdit[] = [{ keyPath: 'model', value: model, mergeStrategy: 'replace' }];
  if (effort) edits.push({ keyPath: 'model_reasoning_effort', value: effort, mergeStrategy: 'replace' });
  await batchWrite(edits);
  useAppStore.getState().setModel(model, effort);
}

export function DefaultsPage() {
  const models = useAppStore((s) => s.models);
  const model = useAppStore((s) => s.model);
  const effort = useAppStore((s) => s.effort);
  const [saved, setSaved] = useState(false);
  const saves = useRef(0);
  const listed = findModel(models, model);
  const efforts = supportedEfforts(listed);

  // Saves can overlap; only the one started last decides whether "Saved." shows.
  const save = (nextModel: string, nextEffort: string | null) => {
    const mine = ++saves.current;
    setSaved(false);
    saveDefaults(nextModel, nextEffort).then(() => {
      if (mine === saves.current) setSaved(true);
    }, reportError);
  };
  const chooseModel = (id: string) => save(id, useAppStore.getState().effortFor(findModel(models, id)));
  const chooseEffort = (value: string) => {
    if (model) save(model, value);
  };

  return (
    <>
      <p className="settings-dim">Saved to config.toml, so the CLI uses these too.</p>
      <SettingsRow label="Model" htmlFor="settings-default-model">
        <select id="settings-default-model" aria-label="Default model" value={listed?.id ?? model ?? ''} onChange={(e) => chooseModel(e.target.value)}>
          {!listed && <option value={model ?? ''}>{model ?? ''}</option>}
          {models.map((m) => (
            <option key={m.id} value={m.id}>
              {m.displayName || m.model || m.id}
            </option>
          ))}
        </select>
      </SettingsRow>
      <SettingsRow label="Reasoning effort" htmlFor="settings-default-effort">
        <select id="settings-default-effort" aria-label="Default effort" value={effort ?? ''} onChange={(e) => chooseEffort(e.target.value)}>
          {(effort === null || !efforts.includes(effort)) && <option value={effort ?? ''}>{effort ?? ''}</option>}
          {efforts.map((e) => (
            <option key={e} value={e}>
              {e}
            </option>
          ))}
        </select>
      </SettingsRow>
      {saved && (
        <p className="settings-saved" role="status">
          Saved.
        </p>
      )}
    </>
  );
}

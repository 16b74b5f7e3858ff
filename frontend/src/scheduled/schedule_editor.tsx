// The modal that creates or edits one automation. It works on its own copy
// of the record, so list refreshes underneath never touch what the user is
// typing, and it closes only after a save went through or on "Cancel": a
// stray Escape or click beside it must not throw the form away.

import { useState, type FormEvent } from 'react';
import { automationSave, reportError } from '../bridge/commands';
import { openDialog } from '../bridge/desktop';
import { accessModes } from '../composer/access_modes';
import { messageOf } from '../harness/slice';
import { useAppStore } from '../store/app_store';
import { useCoveringLayer } from '../store/covering';
import type { AccessMode, Automation, ModelRecord } from '../store/types';
import { formFromRule, ruleFromForm, weekdays, type Cadence, type ScheduleForm } from './rule';

const cadences: { value: Cadence; label: string }[] = [
  { value: 'hourly', label: 'Hourly' },
  { value: 'daily', label: 'Daily' },
  { value: 'weekdays', label: 'Weekdays' },
  { value: 'weekly', label: 'Weekly' },
  { value: 'custom', label: 'Custom RRULE' },
];

const modelValue = (m: ModelRecord) => m.model ?? m.id;

interface Option {
  value: string;
  label: string;
}

// A labelled drop-down of one form row.
function ChoiceField(props: { id: string; label: string; value: string; options: Option[]; onChange: (value: string) => void }) {
  return (
    <div className="form-row">
      <label htmlFor={props.id}>{props.label}</label>
      <select id={props.id} className="choice" value={props.value} onChange={(e) => props.onChange(e.target.value)}>
        {props.options.map((o) => (
          <option key={o.value} value={o.value}>
            {o.label}
          </option>
        ))}
      </select>
    </div>
  );
}

const same = (value: string): Option => ({ value, label: value });

// The efforts a model lists, as it lists them; none for "Default".
function listedEfforts(model: ModelRecord | undefined): string[] {
  return (model?.supportedReasoningEfforts ?? [])
    .map((e) => e?.reasoningEffort)
    .filter((e): e is string => typeof e === 'string');
}

function ModelFields({ record, change }: { record: Automation; change: (patch: Partial<Automation>) => void }) {
  const models = useAppStore((s) => s.models);
  const chosen = models.find((m) => modelValue(m) === record.model);
  const efforts = listedEfforts(chosen);
  const effort = record.reasoning_effort;
  const pickModel = (value: string) => {
    const model = value === '' ? null : value;
    const next = listedEfforts(models.find((m) => modelValue(m) === model));
    change({ model, reasoning_effort: effort !== null && next.includes(effort) ? effort : null });
  };
  // A model or effort the harness no longer lists stays what the record says.
  const modelOptions: Option[] = [
    { value: '', label: 'Default' },
    ...(record.model !== null && !chosen ? [same(record.model)] : []),
    ...models.map((m) => ({ value: modelValue(m), label: m.displayName ?? modelValue(m) })),
  ];
  const effortOptions: Option[] = [
    { value: '', label: 'Default' },
    ...(effort !== null && !efforts.includes(effort) ? [same(effort)] : []),
    ...efforts.map(same),
  ];
  return (
    <>
      <ChoiceField id="schedule-model" label="Model" value={record.model ?? ''} options={modelOptions} onChange={pickModel} />
      <ChoiceField
        id="schedule-effort"
        label="Effort"
        value={effort ?? ''}
        options={effortOptions}
        onChange={(value) => change({ reasoning_effort: value === '' ? null : value })}
      />
    </>
  );
}

function RepeatFields({ form, change }: { form: ScheduleForm; change: (patch: Partial<ScheduleForm>) => void }) {
  const { cadence } = form;
  return (
    <div className="form-grid schedule-repeat">
      <ChoiceField id="schedule-repeat" label="Repeat" value={cadence} options={cadences} onChange={(value) => change({ cadence: value as Cadence })} />
      {cadence === 'hourly' && (
        <div className="form-row">
          <label htmlFor="schedule-every">Every (hours)</label>
          <input
            id="schedule-every"
            className="field"
            type="number"
            min={1}
            max={23}
            required
            value={form.everyHours === 0 ? '' : form.everyHours}
            onChange={(e) => change({ everyHours: e.target.value === '' ? 0 : Number(e.target.value) })}
          />
        </div>
      )}
      {cadence === 'weekly' && (
        <ChoiceField
          id="schedule-day"
          label="Day"
          value={form.weekday}
          options={weekdays.map((d) => ({ value: d.code, label: d.name }))}
          onChange={(value) => change({ weekday: value })}
        />
      )}
      {(cadence === 'daily' || cadence === 'weekdays' || cadence === 'weekly') && (
        <div className="form-row">
          <label htmlFor="schedule-time">Time</label>
          <input
            id="schedule-time"
            className="field"
            type="time"
            required
            value={form.time}
            onChange={(e) => change({ time: e.target.value })}
          />
        </div>
      )}
      {cadence === 'custom' && (
        <div className="form-row wide">
          <label htmlFor="schedule-rrule">RRULE</label>
          <input
            id="schedule-rrule"
            className="field mono"
            required
            placeholder="FREQ=MONTHLY;BYMONTHDAY=1;BYHOUR=2;BYMINUTE=0"
            value={form.custom}
            onChange={(e) => change({ custom: e.target.value })}
          />
        </div>
      )}
    </div>
  );
}

export function ScheduleEditor({ initial, onClose }: { initial: Automation; onClose: () => void }) {
  useCoveringLayer(true);
  const [record, setRecord] = useState(initial);
  const [form, setForm] = useState(() => formFromRule(initial.rrule));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const isNew = initial.id === '';
  const title = isNew ? 'New schedule' : 'Edit schedule';
  const change = (patch: Partial<Automation>) => setRecord((r) => ({ ...r, ...patch }));
  const changeForm = (patch: Partial<ScheduleForm>) => setForm((f) => ({ ...f, ...patch }));

  const chooseFolder = async () => {
    try {
      const picked = await openDialog({ directory: true, title: 'Choose a project folder' });
      if (typeof picked === 'string') change({ cwds: [picked] });
    } catch (e) {
      reportError(e);
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setError(null);
    try {
      await automationSave({ ...record, rrule: ruleFromForm(form) });
    } catch (e) {
      setError(messageOf(e));
      setSaving(false);
      return;
    }
    onClose();
  };

  return (
    <div className="modal-backdrop">
      <form className="modal schedule-editor" role="dialog" aria-modal="true" aria-label={title} onSubmit={submit}>
        <h2>{title}</h2>
        <div className="form-row">
          <label htmlFor="schedule-name">Name</label>
          <input
            id="schedule-name"
            className="field"
            required
            autoFocus
            placeholder="Nightly dependency audit"
            value={record.name}
            onChange={(e) => change({ name: e.target.value })}
          />
        </div>
        <div className="form-row">
          <label htmlFor="schedule-prompt">Prompt</label>
          <textarea
            id="schedule-prompt"
            className="field"
            rows={5}
            required
            placeholder="What should Brivane do on each run?"
            value={record.prompt}
            onChange={(e) => change({ prompt: e.target.value })}
          />
        </div>
        <div className="form-row">
          <span className="form-label" id="schedule-project-label">
            Project
          </span>
          <button
            type="button"
            className="btn schedule-project"
            aria-labelledby="schedule-project-label schedule-project-value"
            onClick={chooseFolder}
          >
            <span id="schedule-project-value">{record.cwds[0] ?? 'Choose folder…'}</span>
          </button>
        </div>
        <RepeatFields form={form} change={changeForm} />
        <div className="form-grid">
          <ModelFields record={record} change={change} />
          <ChoiceField
            id="schedule-access"
            label="Access"
            value={record.access}
            options={accessModes.map((m) => ({ value: m.id, label: m.label }))}
            onChange={(value) => change({ access: value as AccessMode })}
          />
        </div>
        <p className="small">Runs never stop to ask for approval. Anything the access level blocks fails back to the model.</p>
        {error !== null && (
          <div className="error-line selectable schedule-error">
            {error}
          </div>
        )}
        <div className="modal-buttons">
          <button type="button" className="btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="btn primary" disabled={saving}>
            {isNew ? 'Create schedule' : 'Save'}
          </button>
        </div>
      </form>
    </div>
  );
}

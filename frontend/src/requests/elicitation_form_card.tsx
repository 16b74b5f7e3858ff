// A tool server asking the user to fill in a form. Only the fields the user
// changed are sent.

import { useState } from 'react';
import type { Obj, ServerRequest } from '../store/types';
import { CardFrame, Muted } from './card_frame';
import { useAnswer } from './use_answer';

function Field({ name, schema, value, onChange }: { name: string; schema: Obj; value: unknown; onChange: (v: unknown) => void }) {
  const label = typeof schema?.title === 'string' && schema.title !== '' ? schema.title : name;
  if (schema?.type === 'boolean') {
    return (
      <label className="request-check">
        <input type="checkbox" checked={value === true} onChange={(e) => onChange(e.target.checked)} />
        <span>{label}</span>
      </label>
    );
  }
  const numeric = schema?.type === 'number' || schema?.type === 'integer';
  return (
    <label className="form-row">
      <span className="form-label">{label}</span>
      <input
        className="field"
        type={numeric ? 'number' : 'text'}
        value={value === undefined ? '' : String(value)}
        onChange={(e) => onChange(numeric ? (e.target.value === '' ? undefined : Number(e.target.value)) : e.target.value)}
      />
    </label>
  );
}

export function ElicitationFormCard({ request }: { request: ServerRequest }) {
  const answer = useAnswer(request);
  const p = request.params;
  const properties: Obj = p.requestedSchema?.properties && typeof p.requestedSchema.properties === 'object' ? p.requestedSchema.properties : {};
  const [values, setValues] = useState<Obj>({});
  const set = (key: string, v: unknown) =>
    setValues((old) => {
      const next = { ...old };
      // A cleared number is no value rather than zero.
      if (v === undefined) delete next[key];
      else next[key] = v;
      return next;
    });
  return (
    <CardFrame
      title={`${p.serverName} is asking`}
      buttons={[
        { label: 'Continue', onClick: () => answer({ action: 'accept', content: values, _meta: null }) },
        { label: 'Decline', onClick: () => answer({ action: 'decline', content: null, _meta: null }) },
      ]}
    >
      <Muted text={p.message} />
      {Object.entries(properties).map(([key, schema]) => (
        <Field key={key} name={key} schema={schema as Obj} value={values[key]} onChange={(v) => set(key, v)} />
      ))}
    </CardFrame>
  );
}

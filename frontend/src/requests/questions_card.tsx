// The agent's questions to the user: options as radio buttons, a text field
// for a free answer, one "Answer" for all of them.

import { useState } from 'react';
import type { Obj, ServerRequest } from '../store/types';
import { CardFrame } from './card_frame';
import { useAnswer } from './use_answer';

interface Question {
  id: string;
  header?: string;
  question?: string;
  options?: { label: string; description?: string }[] | null;
  isOther?: boolean;
  isSecret?: boolean;
}

function optionsOf(q: Question): { label: string; description?: string }[] {
  return Array.isArray(q.options) ? q.options : [];
}

function QuestionGroup({ q, value, onChange }: { q: Question; value: string; onChange: (v: string) => void }) {
  const options = optionsOf(q);
  const hasOptions = options.length > 0;
  const chosen = options.some((o) => o.label === value);
  return (
    // A plain group rather than a fieldset: WebKit sizes fieldsets in a flex
    // column as if their legend were there twice.
    <div className="request-question" role="group" aria-label={q.question}>
      <div className="request-question-heading">{q.question}</div>
      {options.map((o, i) => (
        <label key={i} className="request-option">
          <input type="radio" name={q.id} checked={value === o.label} onChange={() => onChange(o.label)} />
          <span>
            {o.label}
            {o.description && <span className="dim"> — {o.description}</span>}
          </span>
        </label>
      ))}
      {(!hasOptions || q.isOther === true) && (
        <input
          className="field"
          type={q.isSecret ? 'password' : 'text'}
          aria-label={q.header || q.question}
          placeholder={hasOptions ? 'Something else' : 'Your answer'}
          value={chosen ? '' : value}
          onChange={(e) => onChange(e.target.value)}
        />
      )}
    </div>
  );
}

export function QuestionsCard({ request }: { request: ServerRequest }) {
  const answer = useAnswer(request);
  const questions: Question[] = (Array.isArray(request.params.questions) ? request.params.questions : []).filter(
    (q: Obj) => q && typeof q === 'object',
  );
  const [answers, setAnswers] = useState<Record<string, string>>({});
  const complete = questions.every((q) => (answers[q.id] ?? '').trim() !== '');
  const submit = () => {
    const result: Obj = {};
    for (const q of questions) result[q.id] = { answers: [answers[q.id] ?? ''] };
    answer({ answers: result });
  };
  return (
    <CardFrame buttons={[{ label: 'Answer', onClick: submit, disabled: !complete }]}>
      {questions.map((q) => (
        <QuestionGroup key={q.id} q={q} value={answers[q.id] ?? ''} onChange={(v) => setAnswers((a) => ({ ...a, [q.id]: v }))} />
      ))}
    </CardFrame>
  );
}

// The records the Scheduled screen starts from and the words it shows for
// their states.

import type { AccessMode, Automation, Run } from '../store/types';
import { defaultForm, ruleFromForm } from './rule';

export const runStatusLabels: Record<Run['status'], string> = {
  running: 'Running',
  completed: 'Completed',
  failed: 'Failed',
  interrupted: 'Interrupted',
};

// A status the page does not know yet reads as it came.
export function runStatusLabel(status: string): string {
  return runStatusLabels[status as Run['status']] ?? status;
}

// The record the editor opens for "New schedule": the page's current
// model, effort and project; the native side gives it an id and times.
export function newAutomationRecord(model: string | null, effort: string | null, project: string | null): Automation {
  const access: AccessMode = 'workspace-write';
  return {
    version: 1,
    id: '',
    kind: 'cron',
    name: '',
    prompt: '',
    status: 'ACTIVE',
    rrule: ruleFromForm(defaultForm),
    model,
    reasoning_effort: effort,
    access,
    cwds: project ? [project] : [],
    created_at: 0,
    updated_at: 0,
  };
}

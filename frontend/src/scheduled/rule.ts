// The editor's view of a recurrence rule: five presets the form can show
// and a custom text for everything else. A rule reads as a preset only when
// the preset says exactly what the rule says, so saving from the editor
// never changes when a schedule runs. What a rule means is the native
// parser's: it trims, drops "RRULE:" prefixes and blank parts, and takes the
// last of a repeated key.

export type Cadence = 'hourly' | 'daily' | 'weekdays' | 'weekly' | 'custom';

export interface ScheduleForm {
  cadence: Cadence;
  time: string;
  weekday: string;
  everyHours: number;
  custom: string;
}

export const defaultForm: ScheduleForm = { cadence: 'daily', time: '09:00', weekday: 'MO', everyHours: 1, custom: '' };

export const weekdays: readonly { code: string; name: string }[] = [
  { code: 'MO', name: 'Monday' },
  { code: 'TU', name: 'Tuesday' },
  { code: 'WE', name: 'Wednesday' },
  { code: 'TH', name: 'Thursday' },
  { code: 'FR', name: 'Friday' },
  { code: 'SA', name: 'Saturday' },
  { code: 'SU', name: 'Sunday' },
];

const workWeek = 'MO,TU,WE,TH,FR';

// Hour and minute of an "H:MM" or "HH:MM" time within the day, else null.
function clock(time: string): { h: number; m: number } | null {
  const match = /^(\d{1,2}):(\d{2})$/.exec(time);
  if (!match) return null;
  const h = Number(match[1]);
  const m = Number(match[2]);
  return h <= 23 && m <= 59 ? { h, m } : null;
}

export function ruleFromForm(form: ScheduleForm): string {
  const at = clock(form.time) ?? { h: 0, m: 0 };
  const time = `BYHOUR=${at.h};BYMINUTE=${at.m}`;
  switch (form.cadence) {
    case 'hourly':
      return form.everyHours > 1
        ? `FREQ=HOURLY;INTERVAL=${form.everyHours};BYMINUTE=${at.m}`
        : `FREQ=HOURLY;BYMINUTE=${at.m}`;
    case 'daily':
      return `FREQ=DAILY;${time}`;
    case 'weekdays':
      return `FREQ=WEEKLY;BYDAY=${workWeek};${time}`;
    case 'weekly':
      return `FREQ=WEEKLY;BYDAY=${form.weekday};${time}`;
    case 'custom':
      return form.custom.trim();
  }
}

// The rule's parts as the native parser reads them, every key, value and
// list item trimmed; null when a part has no "=", which the parser refuses.
export function ruleFields(rule: string): Map<string, string> | null {
  let rest = rule.trim();
  while (rest.startsWith('RRULE:')) rest = rest.slice('RRULE:'.length);
  const fields = new Map<string, string>();
  for (const part of rest.split(';')) {
    if (part.trim() === '') continue;
    const equals = part.indexOf('=');
    if (equals < 0) return null;
    const value = part
      .slice(equals + 1)
      .split(',')
      .map((item) => item.trim())
      .join(',');
    fields.set(part.slice(0, equals).trim(), value);
  }
  return fields;
}

// A whole number written with digits only, within [min, max].
function plainNumber(value: string | undefined, min: number, max: number): number | null {
  if (value === undefined || !/^\d+$/.test(value)) return null;
  const n = Number(value);
  return n >= min && n <= max ? n : null;
}

function hasExactly(fields: Map<string, string>, keys: string[], optional: string[] = []): boolean {
  for (const key of keys) if (!fields.has(key)) return false;
  for (const key of fields.keys()) if (!keys.includes(key) && !optional.includes(key)) return false;
  return true;
}

const twoDigits = (n: number) => String(n).padStart(2, '0');

function presetOf(fields: Map<string, string>): Omit<ScheduleForm, 'custom'> | null {
  const minute = plainNumber(fields.get('BYMINUTE'), 0, 59);
  if (minute === null) return null;
  const freq = fields.get('FREQ');
  if (freq === 'HOURLY') {
    if (!hasExactly(fields, ['FREQ', 'BYMINUTE'], ['INTERVAL'])) return null;
    const every = fields.has('INTERVAL') ? plainNumber(fields.get('INTERVAL'), 1, 23) : 1;
    if (every === null) return null;
    return { ...defaultForm, cadence: 'hourly', time: `09:${twoDigits(minute)}`, everyHours: every };
  }
  const hour = plainNumber(fields.get('BYHOUR'), 0, 23);
  if (hour === null) return null;
  const time = `${twoDigits(hour)}:${twoDigits(minute)}`;
  if (freq === 'DAILY') {
    return hasExactly(fields, ['FREQ', 'BYHOUR', 'BYMINUTE']) ? { ...defaultForm, cadence: 'daily', time } : null;
  }
  if (freq !== 'WEEKLY' || !hasExactly(fields, ['FREQ', 'BYDAY', 'BYHOUR', 'BYMINUTE'])) return null;
  const day = fields.get('BYDAY');
  if (day === workWeek) return { ...defaultForm, cadence: 'weekdays', time };
  if (weekdays.some((d) => d.code === day)) return { ...defaultForm, cadence: 'weekly', time, weekday: day! };
  return null;
}

export function formFromRule(rule: string): ScheduleForm {
  const fields = ruleFields(rule);
  const preset = fields && presetOf(fields);
  return preset ? { ...preset, custom: '' } : { ...defaultForm, cadence: 'custom', custom: rule };
}

// A time of day as the user's locale writes it, the hour a plain number.
function localTime(time: string): string {
  const at = clock(time) ?? { h: 0, m: 0 };
  return new Date(2000, 0, 1, at.h, at.m).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
}

export function describeRule(rule: string): string {
  const form = formFromRule(rule);
  switch (form.cadence) {
    case 'hourly': {
      const mm = form.time.slice(-2);
      return form.everyHours > 1 ? `Every ${form.everyHours} hours at :${mm}` : `Every hour at :${mm}`;
    }
    case 'daily':
      return `Daily at ${localTime(form.time)}`;
    case 'weekdays':
      return `Weekdays at ${localTime(form.time)}`;
    case 'weekly': {
      const day = weekdays.find((d) => d.code === form.weekday)?.name ?? form.weekday;
      return `${day}s at ${localTime(form.time)}`;
    }
    case 'custom':
      return rule;
  }
}

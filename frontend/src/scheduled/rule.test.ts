import { describe, expect, it } from 'vitest';
import { newAutomationRecord } from './records';
import { defaultForm, describeRule, formFromRule, ruleFromForm, type ScheduleForm } from './rule';

// The locale's own way of writing a time of day, as the summary uses it.
const at = (h: number, m: number) =>
  new Date(2000, 0, 1, h, m).toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });

describe('ruleFromForm', () => {
  const form = (patch: Partial<ScheduleForm>): ScheduleForm => ({ ...defaultForm, ...patch });
  const cases: [string, Partial<ScheduleForm>, string][] = [
    ['the default form', {}, 'FREQ=DAILY;BYHOUR=9;BYMINUTE=0'],
    ['hourly', { cadence: 'hourly', time: '09:05' }, 'FREQ=HOURLY;BYMINUTE=5'],
    ['every 3 hours', { cadence: 'hourly', everyHours: 3, time: '09:45' }, 'FREQ=HOURLY;INTERVAL=3;BYMINUTE=45'],
    ['daily without leading zeros', { cadence: 'daily', time: '07:05' }, 'FREQ=DAILY;BYHOUR=7;BYMINUTE=5'],
    ['weekdays', { cadence: 'weekdays', time: '18:30' }, 'FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=18;BYMINUTE=30'],
    ['weekly on Friday', { cadence: 'weekly', weekday: 'FR', time: '00:00' }, 'FREQ=WEEKLY;BYDAY=FR;BYHOUR=0;BYMINUTE=0'],
    ['custom, trimmed', { cadence: 'custom', custom: '  FREQ=MONTHLY;BYMONTHDAY=1 ' }, 'FREQ=MONTHLY;BYMONTHDAY=1'],
    ['custom of spaces only', { cadence: 'custom', custom: '   ' }, ''],
    ['hourly keeps the minute last chosen', { ...formFromRule('FREQ=DAILY;BYHOUR=9;BYMINUTE=30'), cadence: 'hourly' }, 'FREQ=HOURLY;BYMINUTE=30'],
    ['the hidden minute of an empty time', { cadence: 'hourly', time: '' }, 'FREQ=HOURLY;BYMINUTE=0'],
    ['the hidden minute of a time not H:MM', { cadence: 'hourly', time: '9.30' }, 'FREQ=HOURLY;BYMINUTE=0'],
    ['an hour of one digit', { cadence: 'hourly', time: '9:07' }, 'FREQ=HOURLY;BYMINUTE=7'],
  ];
  it.each(cases)('%s', (_name, patch, rule) => {
    expect(ruleFromForm(form(patch))).toBe(rule);
  });
});

describe('formFromRule and describeRule', () => {
  // rule, the form's cadence and the fields that matter, the summary (null:
  // the rule's own text)
  const cases: [string, Partial<ScheduleForm>, string | null][] = [
    ['RRULE:FREQ=DAILY;BYHOUR=7;BYMINUTE=30', { cadence: 'daily', time: '07:30' }, `Daily at ${at(7, 30)}`],
    ['FREQ=HOURLY;INTERVAL=2;BYMINUTE=15', { cadence: 'hourly', everyHours: 2, time: '09:15' }, 'Every 2 hours at :15'],
    ['FREQ=HOURLY;BYMINUTE=0', { cadence: 'hourly', everyHours: 1, time: '09:00' }, 'Every hour at :00'],
    ['FREQ=HOURLY;INTERVAL=1;BYMINUTE=5', { cadence: 'hourly', everyHours: 1 }, 'Every hour at :05'],
    ['FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYHOUR=8;BYMINUTE=0', { cadence: 'weekdays', time: '08:00' }, `Weekdays at ${at(8, 0)}`],
    ['FREQ=WEEKLY;BYDAY=SU;BYHOUR=22;BYMINUTE=15', { cadence: 'weekly', weekday: 'SU', time: '22:15' }, `Sundays at ${at(22, 15)}`],
    // Read as the native parser reads them.
    ['RRULE:RRULE:FREQ=DAILY;BYHOUR=6;BYMINUTE=0', { cadence: 'daily', time: '06:00' }, `Daily at ${at(6, 0)}`],
    ['FREQ=HOURLY; BYMINUTE=30', { cadence: 'hourly', time: '09:30' }, 'Every hour at :30'],
    ['  FREQ = DAILY ;;BYHOUR= 7;BYMINUTE=5 ;', { cadence: 'daily', time: '07:05' }, `Daily at ${at(7, 5)}`],
    ['FREQ=WEEKLY;BYDAY=MO, TU,WE ,TH,FR;BYHOUR=9;BYMINUTE=0', { cadence: 'weekdays' }, `Weekdays at ${at(9, 0)}`],
    ['FREQ=DAILY;BYHOUR=9;BYMINUTE=0;BYHOUR=10', { cadence: 'daily', time: '10:00' }, `Daily at ${at(10, 0)}`],
    // Rules a preset would change are custom.
    ['FREQ=DAILY;INTERVAL=2;BYHOUR=9;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=WEEKLY;BYDAY=MO,WE;BYHOUR=9;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=DAILY;BYMINUTE=30', { cadence: 'custom' }, null],
    ['FREQ=HOURLY', { cadence: 'custom' }, null],
    ['FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=HOURLY;BYHOUR=9;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=HOURLY;INTERVAL=24;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=HOURLY;INTERVAL=0;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=DAILY;BYHOUR=+7;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=DAILY;BYHOUR=9;BYMINUTE=0;BYSECOND=0', { cadence: 'custom' }, null],
    ['FREQ=DAILY;BYHOUR=24;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=WEEKLY;BYDAY=XX;BYHOUR=9;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=WEEKLY;BYDAY=MO;INTERVAL=2;BYHOUR=9;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=MONTHLY;BYMONTHDAY=1;BYHOUR=2;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=daily;BYHOUR=9;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=DAILY;BYHOUR;BYMINUTE=0', { cadence: 'custom' }, null],
    ['FREQ=YEARLY', { cadence: 'custom' }, null],
    ['', { cadence: 'custom' }, null],
  ];
  it.each(cases)('%s', (rule, form, summary) => {
    const read = formFromRule(rule);
    expect(read).toMatchObject(form);
    if (form.cadence === 'custom') expect(read).toEqual({ ...defaultForm, cadence: 'custom', custom: rule });
    expect(describeRule(rule)).toBe(summary ?? rule);
  });

  it('saves a custom rule unchanged and a preset as the preset writes it', () => {
    const custom = 'FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYMINUTE=0';
    expect(ruleFromForm(formFromRule(custom))).toBe(custom);
    expect(ruleFromForm(formFromRule('RRULE:FREQ=DAILY;BYHOUR=07;BYMINUTE=30'))).toBe('FREQ=DAILY;BYHOUR=7;BYMINUTE=30');
  });
});

describe('newAutomationRecord', () => {
  it('starts from the page model, effort and project', () => {
    expect(newAutomationRecord('gpt-5', 'medium', '/srv/app')).toEqual({
      version: 1,
      id: '',
      kind: 'cron',
      name: '',
      prompt: '',
      status: 'ACTIVE',
      rrule: 'FREQ=DAILY;BYHOUR=9;BYMINUTE=0',
      model: 'gpt-5',
      reasoning_effort: 'medium',
      access: 'workspace-write',
      cwds: ['/srv/app'],
      created_at: 0,
      updated_at: 0,
    });
  });

  it('has no folder without a project and keeps a missing model as null', () => {
    expect(newAutomationRecord(null, null, null)).toMatchObject({ model: null, reasoning_effort: null, cwds: [] });
  });
});

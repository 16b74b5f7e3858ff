import { describe, expect, it } from 'vitest';
import { formatAmount, formatMegabytes, formatResetDate, initials, quotaPercentLeft } from './formats';
import { doneText, installingFill, installingLine, offerText, type UpdateInfo } from './update_state';
import { usageSource } from './usage_popover';

describe('amounts', () => {
  it.each([
    ['usd_cents', -150, '-$1.50'],
    ['usd_cents', 123456789, '$1,234,567.89'],
    ['usd_cents', 0, '$0.00'],
    ['tokens', 1234567, '1,234,567 tokens'],
    ['credits', 60, '60 credits'],
    ['', 1234, '1,234'],
    ['credits', -5, '-5 credits'],
  ])('%s %d reads %s', (unit, amount, text) => {
    expect(formatAmount(unit, amount)).toBe(text);
  });

  it('reads the plan, or none', () => {
    expect(usageSource('Pro')).toBe('Usage source: Your Pro plan');
    expect(usageSource(null)).toBe('Usage source: Your plan');
  });
});

describe('percentage left', () => {
  it.each([
    [0, 50, 0],
    [-10, 5, 0],
    [100, -5, 0],
    [100, 250, 100],
    [3, 1, 33],
    [200, 21, 11],
    [100, 100, 100],
  ])('limit %d remaining %d gives %d', (limit, remaining, percent) => {
    expect(quotaPercentLeft({ limit, remaining })).toBe(percent);
  });
});

describe('initials', () => {
  it.each([
    ['Ada Lovelace', null, 'AL'],
    ['  grace   hopper  x ', null, 'GH'],
    ['x', null, 'X'],
    ['Ada', null, 'AD'],
    [null, 'ada.lovelace@example.com', 'AL'],
    ['', 'solo@example.com', 'SE'],
    [null, null, '?'],
    ['  ', '  ', '?'],
    ['jean-luc picard', null, 'JL'],
    ['émile zola', null, 'ÉZ'],
  ])('%s / %s gives %s', (name, email, text) => {
    expect(initials(name, email)).toBe(text);
  });
});

describe('dates and sizes', () => {
  it('writes a reset date only when it parses', () => {
    expect(formatResetDate('not a date')).toBeNull();
    expect(formatResetDate(null)).toBeNull();
    expect(formatResetDate('2030-03-04T12:00:00Z')).toBe(new Date('2030-03-04T12:00:00Z').toLocaleDateString(undefined, { month: 'short', day: 'numeric' }));
  });

  it.each([
    [0, '0.0 MB'],
    [1048576, '1.0 MB'],
    [13107200, '12.5 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatMegabytes(bytes)).toBe(text);
  });
});

describe('the installing state', () => {
  it.each([
    [0, null, 'Downloading…', 5],
    [null, 1048576, 'Downloading…', 0],
    [0, 1048576, 'Downloading…', 0],
    [524288, null, 'Downloading 0.5 MB', 5],
    [524288, 1048576, 'Downloading 0.5 MB of 1.0 MB', 50],
    [1048576, 1048576, 'Installing…', 100],
    [2097152, 1048576, 'Installing…', 100],
  ])('%s of %s reads %s with the bar at %d%%', (downloaded, total, line, fill) => {
    expect(installingLine(downloaded, total)).toBe(line);
    expect(installingFill(downloaded, total)).toBe(fill);
  });

  it('writes the offer and the done texts', () => {
    const info: UpdateInfo = { current: '1.10.6', latest: '2.0.0', available: true, notes: null, url: null, size: 13107200, canInstall: true, reason: null };
    expect(offerText(info)).toBe('You have v1.10.6. The download is 12.5 MB.');
    expect(offerText({ ...info, size: null })).toBe('You have v1.10.6.');
    expect(doneText('2.0.0', 'installed')).toBe('v2.0.0 is installed. Relaunch Brivane to start using it. Running chats and jobs will stop.');
    expect(doneText('2.0.0', 'ready')).toBe('v2.0.0 is downloaded. Brivane will close, install it, and open again. Running chats and jobs will stop.');
  });
});

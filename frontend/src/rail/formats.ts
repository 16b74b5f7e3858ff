// Formats of the account's quota and of update sizes, shared by the rail's
// menus and the Settings screen.

import type { Quota } from '../store/types';

const grouped = new Intl.NumberFormat('en-US');
const dollars = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 });

// "usd_cents" as dollars ("-$1.50", "$1,234.00"); any other unit as the
// grouped number and the unit ("60 credits", "1,234,567 tokens"), or the
// number alone when the unit is empty.
export function formatAmount(unit: string, amount: number): string {
  if (unit === 'usd_cents') {
    const sign = amount < 0 ? '-' : '';
    return `${sign}$${dollars.format(Math.abs(amount) / 100)}`;
  }
  const number = grouped.format(amount);
  return unit === '' ? number : `${number} ${unit}`;
}

// The short month and day in the user's locale, or null when the text is not a date.
export function formatResetDate(text: string | null | undefined): string | null {
  if (!text) return null;
  const date = new Date(text);
  if (Number.isNaN(date.getTime())) return null;
  return date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

// How much of the quota is left, as a whole percentage from 0 to 100.
export function quotaPercentLeft(quota: Pick<Quota, 'limit' | 'remaining'>): number {
  if (!(quota.limit > 0)) return 0;
  const percent = Math.round((quota.remaining / quota.limit) * 100);
  return Math.min(100, Math.max(0, percent));
}

// Up to two letters for an avatar: the first letters of the first two parts of
// the name (else the email), or the first two characters of a single part.
export function initials(name: string | null | undefined, email: string | null | undefined): string {
  const source = (name?.trim() || email?.trim() || '').trim();
  const parts = source.split(/[\s@._-]+/u).filter((part) => part !== '');
  if (parts.length === 0) return '?';
  const letters = parts.length >= 2 ? [...parts[0]][0] + [...parts[1]][0] : [...parts[0]].slice(0, 2).join('');
  return letters.toUpperCase();
}

// Bytes in MB with one decimal: "12.5 MB".
export function formatMegabytes(bytes: number): string {
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

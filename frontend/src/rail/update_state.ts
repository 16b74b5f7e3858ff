// The update dialog's states and what its installing state shows.

import { formatMegabytes } from './formats';

export interface UpdateInfo {
  current: string;
  latest: string;
  available: boolean;
  notes: string | null;
  url: string | null;
  size: number | null;
  canInstall: boolean;
  reason: string | null;
}

export type InstallOutcome = 'installed' | 'ready';

export type UpdateDialog =
  | { kind: 'closed' }
  | { kind: 'offer' }
  | { kind: 'installing'; downloaded: number | null; total: number | null }
  | { kind: 'done'; outcome: InstallOutcome }
  | { kind: 'failed'; message: string };

// A count of 0 means nothing is known yet, so an update of unknown size
// starts at "Downloading…".
function known(bytes: number | null): bytes is number {
  return bytes !== null && bytes > 0;
}

export function installingLine(downloaded: number | null, total: number | null): string {
  if (known(downloaded) && total !== null && downloaded >= total) return 'Installing…';
  if (!known(downloaded)) return 'Downloading…';
  if (total !== null) return `Downloading ${formatMegabytes(downloaded)} of ${formatMegabytes(total)}`;
  return `Downloading ${formatMegabytes(downloaded)}`;
}

// The bar's fill in percent: the share downloaded, or 5 while the total is unknown.
export function installingFill(downloaded: number | null, total: number | null): number {
  if (total === null || !(total > 0)) return 5;
  return Math.min(100, ((downloaded ?? 0) / total) * 100);
}

export function doneText(latest: string, outcome: InstallOutcome): string {
  const first =
    outcome === 'ready'
      ? `v${latest} is downloaded. Brivane will close, install it, and open again.`
      : `v${latest} is installed. Relaunch Brivane to start using it.`;
  return `${first} Running chats and jobs will stop.`;
}

export function offerText(info: UpdateInfo): string {
  const size = info.size !== null ? ` The download is ${formatMegabytes(info.size)}.` : '';
  return `You have v${info.current}.${size}`;
}

// What the main page tells the pet page ("pet-state") and what the pet page
// asks of it ("pet-command").

import type { PetSignals } from './animations';

export type PetCardState = 'waiting' | 'running' | 'done' | 'failed';

export interface PetCard {
  threadId: string | null;
  title: string;
  status: string;
  state: PetCardState;
}

export interface PetApproval {
  requestId: unknown;
  title: string;
  detail: string | null;
  quick: boolean;
  preview?: { src: string; points: { x: number; y: number }[] } | null;
}

export interface PetRecent {
  id: string;
  title: string;
  running: boolean;
}

export interface PetState {
  signals: PetSignals;
  card: PetCard | null;
  approval: PetApproval | null;
  recents: PetRecent[];
  typingAtX: number | null;
  size?: number;
  showCard: boolean;
  name: string;
}

export type PetCommand =
  | { type: 'send'; text: string; threadId: string | null }
  | { type: 'stop'; threadId: string | null }
  | { type: 'open'; threadId: string | null }
  | { type: 'answer'; requestId: unknown; decision: 'accept' | 'decline' }
  | { type: 'hide' };

export const petStateEvent = 'pet-state';
export const petCommandEvent = 'pet-command';
export const petReadyEvent = 'pet-ready';

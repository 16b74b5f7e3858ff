// The toolbar, the quick composer and the list of recent chats around the
// figure.

import { useEffect, useRef, type FormEvent, type KeyboardEvent } from 'react';
import type { PetRecent } from './payload';

export type ComposerMode = 'new' | 'reply';

export function PetToolbar(props: {
  shown: boolean;
  recentsOpen: boolean;
  onNewChat(): void;
  onOpen(): void;
  onRecents(): void;
}) {
  return (
    <div
      className={`pet-toolbar pet-panel${props.shown ? ' shown' : ''}`}
      aria-hidden={!props.shown}
      {...(props.shown ? { 'data-hit': '' } : {})}
    >
      <button type="button" onClick={props.onNewChat} tabIndex={props.shown ? 0 : -1}>
        New chat
      </button>
      <button type="button" onClick={props.onOpen} tabIndex={props.shown ? 0 : -1}>
        Open Brivane
      </button>
      <span className="pet-separator" />
      <button type="button" onClick={props.onRecents} tabIndex={props.shown ? 0 : -1} aria-expanded={props.recentsOpen}>
        Recent chats <span className={`pet-arrow${props.recentsOpen ? ' open' : ''}`}>▾</span>
      </button>
    </div>
  );
}

export function PetComposer(props: {
  mode: ComposerMode;
  text: string;
  onText(text: string): void;
  onKeystroke(): void;
  onClose(): void;
  onSubmit(text: string): void;
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), [props.mode]);
  const submit = (e: FormEvent) => {
    e.preventDefault();
    const text = props.text.trim();
    if (text !== '') props.onSubmit(text);
  };
  const onKeyDown = (e: KeyboardEvent) => {
    props.onKeystroke();
    if (e.key === 'Escape') props.onClose();
  };
  return (
    <form className="pet-composer pet-panel" data-hit="" onSubmit={submit}>
      <input
        ref={field}
        aria-label="Message"
        placeholder={props.mode === 'reply' ? 'Reply' : 'Start new chat'}
        value={props.text}
        onChange={(e) => props.onText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <button type="submit" className="pet-round pet-send" aria-label="Send" disabled={props.text.trim() === ''}>
        ↑
      </button>
    </form>
  );
}

export function PetRecents(props: { recents: PetRecent[]; onOpen(id: string): void; onHide(): void }) {
  return (
    <div className="pet-recents pet-panel" data-hit="" role="menu">
      {props.recents.map((r) => (
        <button type="button" role="menuitem" key={r.id} className="pet-recent" onClick={() => props.onOpen(r.id)}>
          <span className="pet-line">{r.title}</span>
          {r.running && <span className="pet-running-dot" aria-label="running" />}
        </button>
      ))}
      <button type="button" role="menuitem" className="pet-recent pet-grey" onClick={props.onHide}>
        Hide pet
      </button>
    </div>
  );
}

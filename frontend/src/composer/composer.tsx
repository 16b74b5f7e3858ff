// The message box of a chat (or, without a thread, of the home screen's new
// chat): text, images, slash commands, sending, steering and stopping.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { runningTurn } from '../store/derived';
import type { InputPart } from '../store/types';
import { AttachmentsRow } from './attachments_row';
import { ComposerBar } from './composer_bar';
import { ContextRow } from './context_row';
import { runSlashCommand, slashContext } from './run_slash_command';
import { slashInvocation, slashSuggestions, type SuggestionRow } from './slash_commands';
import { SlashMenu } from './slash_menu';
import { useTypingPosition } from './typing_position';
import './composer.css';

export const maxBoxHeightPx = 220;

export function Composer({ threadId }: { threadId?: string }) {
  const [text, setText] = useState('');
  const [images, setImages] = useState<string[]>([]);
  const [sending, setSending] = useState(false);
  const [active, setActive] = useState(0);
  const [hidden, setHidden] = useState(false);
  const composing = useRef(false);
  const box = useRef<HTMLTextAreaElement>(null);
  const typed = useTypingPosition(box);

  const running = useAppStore((s) => threadId !== undefined && runningTurn(s.states[threadId]) !== undefined);
  const models = useAppStore((s) => s.models);
  const model = useAppStore((s) => s.model);
  const effort = useAppStore((s) => s.effort);
  const access = useAppStore((s) => s.access);
  const computerSkill = useAppStore((s) => s.computerSkill);
  const pluginDraft = useAppStore((s) => (threadId === undefined ? s.pluginDraft : null));
  const { send, interrupt, setPluginDraft } = useAppStore.getState();

  const context = useMemo(
    () => slashContext({ models, model, effort, access, computerSkill }, threadId !== undefined, running),
    [models, model, effort, access, computerSkill, running, threadId],
  );
  const rows = hidden ? [] : slashSuggestions(text, context);
  const activeRow = Math.min(active, rows.length - 1);

  useEffect(() => box.current?.focus(), [threadId]);

  useEffect(() => {
    if (pluginDraft?.prompt) {
      setText(pluginDraft.prompt);
      box.current?.focus();
    }
  }, [pluginDraft]);

  // The box grows with its text up to its limit, then scrolls.
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, maxBoxHeightPx)}px`;
  }, [text]);

  const edit = (value: string) => {
    setText(value);
    setActive(0);
    setHidden(false);
    typed();
  };

  const runCommand = async (name: string, arg: string) => {
    const remembered = text;
    setText('');
    try {
      await runSlashCommand(name, arg, threadId);
    } catch (e) {
      setText(remembered);
      reportError(e);
    }
  };

  const pick = (row: SuggestionRow) => {
    if (row.kind === 'option') void runCommand(row.command.name, row.value);
    else if (row.command.arg !== 'none') {
      setText(`/${row.command.name} `);
      setActive(0);
    } else void runCommand(row.command.name, '');
  };

  const stop = () => {
    if (threadId !== undefined) interrupt(threadId).catch(reportError);
  };

  const submit = async () => {
    const trimmed = text.trim();
    if ((trimmed === '' && images.length === 0) || sending) return;
    const invocation = slashInvocation(trimmed, context);
    if (invocation) {
      await runCommand(invocation.command.name, invocation.arg);
      return;
    }
    const input: InputPart[] = [];
    if (trimmed !== '') input.push({ type: 'text', text: trimmed });
    for (const path of images) input.push({ type: 'localImage', path });
    if (pluginDraft) input.push({ type: 'mention', name: pluginDraft.name, path: pluginDraft.path });
    setSending(true);
    setText('');
    setImages([]);
    try {
      await send(input, threadId);
      if (pluginDraft) setPluginDraft(null);
    } catch (e) {
      setText(trimmed);
      reportError(e);
    } finally {
      setSending(false);
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Keys that end or steer an input-method composition belong to it.
    const inComposition = composing.current || e.nativeEvent.isComposing || e.keyCode === 229;
    if (rows.length > 0 && !inComposition) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : -1;
        setActive((activeRow + step + rows.length) % rows.length);
        return;
      }
      if (e.key === 'Tab' || (e.key === 'Enter' && !e.shiftKey)) {
        e.preventDefault();
        pick(rows[activeRow]);
        return;
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setHidden(true);
        return;
      }
    }
    if (e.key === 'Enter' && !e.shiftKey && !inComposition) {
      e.preventDefault();
      void submit();
    } else if (e.key === 'Escape' && !inComposition && running) {
      e.preventDefault();
      stop();
    }
  };

  const blank = text.trim() === '';
  const placeholder = running ? 'Steer the current run' : pluginDraft ? `Ask ${pluginDraft.name}` : 'Do anything';

  return (
    <div className="composer-wrap">
      <ContextRow threadId={threadId} />
      <div className="composer">
        {rows.length > 0 && <SlashMenu rows={rows} active={activeRow} onActive={setActive} onPick={pick} />}
        {(images.length > 0 || pluginDraft) && (
          <AttachmentsRow
            draft={pluginDraft}
            onDropDraft={() => setPluginDraft(null)}
            images={images}
            onDropImage={(i) => setImages((list) => list.filter((_, j) => j !== i))}
          />
        )}
        <textarea
          ref={box}
          className="composer-input"
          rows={1}
          aria-label="Message"
          placeholder={placeholder}
          value={text}
          onChange={(e) => edit(e.target.value)}
          onKeyDown={onKeyDown}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
        />
        <ComposerBar
          onAttach={(paths) => setImages((list) => [...list, ...paths])}
          showStop={running && blank}
          onStop={stop}
          canSend={!sending && (!blank || images.length > 0)}
          onSend={() => void submit()}
        />
      </div>
    </div>
  );
}

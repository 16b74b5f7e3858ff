// The row under the message box: attach, access mode, model and effort,
// and the send or stop button.

import { reportError } from '../bridge/commands';
import { openDialog } from '../bridge/desktop';
import { takesImages } from '../lib/computer';
import { findModel, supportedEfforts } from '../lib/effort';
import { useAppStore } from '../store/app_store';
import { MenuButton, MenuItem, MenuSeparator, PlusIcon } from '../widgets';
import { ArrowUpIcon, ChevronDownIcon, ShieldIcon, StopIcon } from '../chat/icons';
import { accessModeInfo, accessModes } from './access_modes';
import { effortLabel } from './run_slash_command';

export const imageDialog = {
  multiple: true,
  title: 'Attach images',
  filters: [{ name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif'] }],
};

function AttachButton({ onAttach }: { onAttach: (paths: string[]) => void }) {
  const canSee = useAppStore((s) => takesImages(findModel(s.models, s.model)));
  const attach = async () => {
    try {
      const picked = await openDialog(imageDialog);
      if (picked) onAttach(Array.isArray(picked) ? picked : [picked]);
    } catch (e) {
      reportError(e);
    }
  };
  return (
    <button
      type="button"
      className="icon-btn"
      aria-label="Attach images"
      title={canSee ? 'Attach images' : 'This model does not accept images'}
      disabled={!canSee}
      onClick={() => void attach()}
    >
      <PlusIcon size={18} />
    </button>
  );
}

function AccessMenu() {
  const access = useAppStore((s) => s.access);
  const setAccess = useAppStore((s) => s.setAccess);
  const current = accessModeInfo(access);
  return (
    <MenuButton
      label="Access mode"
      triggerClass={access === 'danger-full-access' ? 'chip danger' : 'chip'}
      trigger={
        <>
          <ShieldIcon size={14} />
          <span>{current.label}</span>
        </>
      }
    >
      {accessModes.map((m) => (
        <MenuItem key={m.id} label={m.label} hint={m.hint} selected={m.id === access} onSelect={() => setAccess(m.id)} />
      ))}
    </MenuButton>
  );
}

function ModelMenu() {
  const models = useAppStore((s) => s.models);
  const model = useAppStore((s) => s.model);
  const effort = useAppStore((s) => s.effort);
  const { setModel, effortFor, setEffort } = useAppStore.getState();
  const chosen = findModel(models, model);
  const efforts = supportedEfforts(chosen);
  return (
    <MenuButton
      label="Model"
      menuClass="end"
      triggerClass="chip plain"
      trigger={
        <>
          <span>{chosen?.displayName || chosen?.id || 'Model'}</span>
          {effort && <span className="dim">{effortLabel(effort)}</span>}
          <ChevronDownIcon size={14} />
        </>
      }
    >
      {models.map((m) => (
        <MenuItem key={m.id} label={m.displayName ?? m.id} selected={m === chosen} onSelect={() => setModel(m.id, effortFor(m))} />
      ))}
      {efforts.length > 0 && <MenuSeparator />}
      {efforts.map((e) => (
        <MenuItem key={e} label={`${effortLabel(e)} effort`} selected={e === effort} onSelect={() => setEffort(e)} />
      ))}
    </MenuButton>
  );
}

export interface ComposerBarProps {
  onAttach: (paths: string[]) => void;
  showStop: boolean;
  onStop: () => void;
  canSend: boolean;
  onSend: () => void;
}

export function ComposerBar({ onAttach, showStop, onStop, canSend, onSend }: ComposerBarProps) {
  return (
    <div className="composer-bar">
      <AttachButton onAttach={onAttach} />
      <AccessMenu />
      <span className="composer-spacer" />
      <ModelMenu />
      {showStop ? (
        <button type="button" className="send-btn stop" aria-label="Stop" onClick={onStop}>
          <StopIcon size={16} />
        </button>
      ) : (
        <button type="button" className="send-btn" aria-label="Send" disabled={!canSend} onClick={onSend}>
          <ArrowUpIcon size={16} />
        </button>
      )}
    </div>
  );
}

// Computer use: whether it is available, turning it on and off with its
// approval mode, the screen-control and permission blocks, and how to stop it.

import { useCallback, useEffect, useState } from 'react';
import {
  computerMacPermissions,
  computerPortalStatus,
  computerUseInfo,
  computerUseSkill,
  harnessCall,
  reportError,
} from '../bridge/commands';
import { writeServerEntry } from '../harness/tool_servers';
import { findModel } from '../lib/effort';
import { computerApprovalMode, computerModel, computerServerEntryFrom, modelName, takesImages, type ComputerApprovalMode } from '../lib/computer';
import { useAppStore } from '../store/app_store';
import type { ComputerUseInfo, MacPermissions, Obj, PortalStatus } from '../store/types';
import { Spinner } from '../widgets/spinner';
import { PermissionBlock } from './permission_block';
import { ScreenControlBlock } from './screen_control_block';
import { SettingsRow, SettingsWarning } from './settings_row';

// Whether the system lets computer use act: the portal allows it and the
// permissions are granted, where either applies.
export function computerReady(portal: PortalStatus | null, permissions: MacPermissions | null): boolean {
  const portalOk = portal === null || (portal.available && portal.allowed);
  const permissionsOk = permissions === null || (permissions.accessibility && permissions.screen);
  return portalOk && permissionsOk;
}

// Turning computer use on installs the skill before writing the entry;
// turning it off removes the entry before the skill.
export async function turnComputerOn(info: ComputerUseInfo, mode: ComputerApprovalMode): Promise<void> {
  await computerUseSkill(true);
  await writeServerEntry('mcp_servers.computer', computerServerEntryFrom(info, mode));
}

export async function turnComputerOff(): Promise<void> {
  await writeServerEntry('mcp_servers.computer', null);
  await computerUseSkill(false);
}

async function readEntry(): Promise<Obj | null> {
  const config = await harnessCall<Obj>('config/read', {});
  const entry = config?.config?.mcp_servers?.computer;
  return entry && typeof entry === 'object' ? entry : null;
}

const stopItems = (portal: boolean) => [
  "Press Stop or Esc in Brivane, or Stop on the pet's card.",
  portal
    ? 'Click the screen-sharing icon in the top bar and choose Stop. Actions are refused for 30 seconds after.'
    : 'Push the mouse into the top-left corner of the screen. Every action is refused while it stays there.',
  "Brivane's own windows can't be clicked or typed into, so it can't approve itself.",
  "Scheduled runs and the CLI can't use it. It only works in chats here.",
];

export function ComputerPage() {
  const models = useAppStore((s) => s.models);
  const current = useAppStore((s) => s.model);
  const [info, setInfo] = useState<ComputerUseInfo | null>(null);
  const [portal, setPortal] = useState<PortalStatus | null>(null);
  const [permissions, setPermissions] = useState<MacPermissions | null>(null);
  const [entry, setEntry] = useState<Obj | null | undefined>(undefined);
  const [loading, setLoading] = useState(true);
  const [portalError, setPortalError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);

  // The entry read decides whether computer use is on; bringing it up to
  // date afterwards may fail without making the page show it off.
  const checkEntry = useCallback(
    () =>
      readEntry().then(
        (read) => {
          setEntry(read);
          return useAppStore.getState().refreshComputerUse().catch(reportError);
        },
        (error) => {
          setEntry((known) => (known === undefined ? null : known));
          reportError(error);
        },
      ),
    [],
  );
  const readPortal = useCallback(
    () =>
      computerPortalStatus().then(
        (status) => {
          setPortal(status);
          setPortalError(null);
        },
        (error) => setPortalError(typeof error === 'string' ? error : String(error)),
      ),
    [],
  );
  const readPermissions = useCallback(() => computerMacPermissions().then(setPermissions), []);

  useEffect(() => {
    let live = true;
    const reading = computerUseInfo().then(
      async (next) => {
        if (!live) return;
        setInfo(next);
        const more: Promise<void>[] = [];
        if (next.portal) more.push(readPortal());
        if (next.permissions) more.push(readPermissions().catch(reportError));
        await Promise.all(more);
      },
      (error) => {
        setInfo({ exe: '', flag: '', supported: false, reason: null, portal: false, permissions: false, env: [] });
        reportError(error);
      },
    );
    // A read that fails ends the waiting like one that answers.
    void Promise.all([reading, checkEntry()]).finally(() => {
      if (live) setLoading(false);
    });
    return () => {
      live = false;
    };
  }, [checkEntry, readPortal, readPermissions]);

  if (loading || info === null || entry === undefined) return <Spinner />;
  if (!info.supported) return <p className="settings-dim">{info.reason || "Computer use isn't available on this computer."}</p>;

  const enabled = entry !== null;
  const mode = computerApprovalMode(entry);
  const ready = computerReady(info.portal ? portal : null, info.permissions ? permissions : null);
  const turnOn = (next: ComputerApprovalMode) =>
    turnComputerOn(info, next)
      .then(() => setConfirming(false))
      .then(checkEntry)
      .catch(reportError);
  const turnOff = () => turnComputerOff().then(checkEntry).catch(reportError);

  const chosenModel = computerModel(models, current);
  const own = findModel(models, current);
  const seeing = models.find((m) => takesImages(m));
  return (
    <>
      <p>
        Lets Brivane see your screen and use your mouse and keyboard. Start a task with{' '}
        <code>{info.permissions ? '/computer open TextEdit and write a shopping list' : '/computer open Notepad and write a shopping list'}</code>.
      </p>
      {info.portal && portal && <ScreenControlBlock status={portal} reread={readPortal} />}
      {info.portal && portalError && <SettingsWarning role="alert">{portalError}</SettingsWarning>}
      {info.permissions && permissions && <PermissionBlock permissions={permissions} reread={readPermissions} />}
      <SettingsRow label="Enabled" htmlFor="settings-computer-enabled">
        <input
          id="settings-computer-enabled"
          type="checkbox"
          aria-label="Enable computer use"
          checked={enabled}
          disabled={!enabled && !ready}
          onChange={(e) => (e.target.checked ? setConfirming(true) : void turnOff())}
        />
      </SettingsRow>
      {confirming && (
        <div className="settings-warning settings-confirm" role="alertdialog" aria-label="Enable computer use">
          <strong>This gives an AI model control of your real computer.</strong>
          <p>Screenshots of your primary screen are sent to the model provider.</p>
          <p>Text on screen can try to trick the model, so keep passwords and sensitive apps closed while it runs.</p>
          <div className="settings-actions">
            <button type="button" className="btn primary" onClick={() => void turnOn('ask')}>
              Enable
            </button>
            <button type="button" className="btn" onClick={() => setConfirming(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      {enabled && (
        <>
          <SettingsRow label="Before each action" htmlFor="settings-computer-mode">
            <select
              id="settings-computer-mode"
              aria-label="Approval mode"
              value={mode}
              onChange={(e) => void turnOn(e.target.value as ComputerApprovalMode)}
            >
              <option value="ask">Ask me</option>
              <option value="auto">Don't ask</option>
            </select>
          </SettingsRow>
          {mode === 'auto' && <SettingsWarning>Brivane will click and type with no confirmation. Watch it while it runs.</SettingsWarning>}
          {chosenModel ? (
            <SettingsRow label="Model">
              {modelName(chosenModel)}
              {chosenModel.id !== own?.id && ' (used for /computer only)'}
            </SettingsRow>
          ) : (
            <SettingsWarning>
              {modelName(own)} can't see images, so it can't use the screen.
              {seeing && ` Switch to ${modelName(seeing)} in the composer.`}
            </SettingsWarning>
          )}
        </>
      )}
      <div className="settings-list">
        <div className="settings-list-label">Stopping it</div>
        <ul>
          {stopItems(info.portal).map((item) => (
            <li key={item}>{item}</li>
          ))}
        </ul>
      </div>
    </>
  );
}

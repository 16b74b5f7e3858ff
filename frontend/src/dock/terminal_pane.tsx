// The dock's terminals: a tab per terminal, the active one's widget, and a
// button for another shell.

import { useEffect } from 'react';
import { reportError, terminalClose } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import { PlusIcon } from '../widgets';
import { BarButton, DockTab } from './dock_bar';
import { createTerminal, openTerminalsFirstTime } from './first_opening';
import { TerminalView } from './terminal_view';

export function TerminalPane({ open }: { open: boolean }) {
  const terminals = useAppStore((s) => s.dockTerminals);
  const active = useAppStore((s) => s.activeTerminal);
  const setActive = useAppStore((s) => s.setActiveTerminal);

  useEffect(() => {
    if (open) void openTerminalsFirstTime();
  }, [open]);

  return (
    <section className="dock-pane terminal-pane" aria-label="Terminal" hidden={!open}>
      <div className="dock-bar">
        <div className="dock-tabs" role="tablist">
          {terminals.map((t, i) => {
            const name = `${t.title} ${i + 1}`;
            return (
              <DockTab
                key={t.id}
                label={name}
                tooltip={t.cwd}
                on={t.id === active}
                nameClass={t.running ? undefined : 'exited'}
                onSelect={() => setActive(t.id)}
                onClose={() => terminalClose(t.id).catch(reportError)}
              />
            );
          })}
        </div>
        <BarButton label="New terminal" onClick={() => createTerminal().catch(reportError)}>
          <PlusIcon size={16} />
        </BarButton>
      </div>
      <div className="terminal-area">
        {terminals.length === 0 && <div className="dock-empty">No terminals open.</div>}
        {terminals.map((t) => (
          <TerminalView key={t.id} id={t.id} visible={open && t.id === active} />
        ))}
      </div>
    </section>
  );
}

// One terminal's widget. The view owns its xterm instance in one effect and
// disposes of everything it registered; the output ordering, the replayed
// queries, the flow limit and the pacing of writes live in `TerminalFeed`, and
// the reaches into the widget's internals in `viewport_sync`,
// `scroll_notices` and `ascii_print`.

import { FitAddon } from '@xterm/addon-fit';
import { Terminal, type ITerminalOptions } from '@xterm/xterm';
import '@xterm/xterm/css/xterm.css';
import { useEffect, useRef } from 'react';
import { reportError, terminalReplay, terminalResize, terminalWrite } from '../bridge/commands';
import { subscribeTerminalOutput } from '../store/tables';
import { TerminalFeed } from './terminal_feed';
import { terminalKey } from './terminal_keys';
import { printAsciiRunsByRow } from './ascii_print';
import { coalesceScrollsPerParse } from './scroll_notices';
import { syncViewportOncePerFrame } from './viewport_sync';

export const scrollbackLines = 5000;

function terminalOptions(): ITerminalOptions {
  const font = getComputedStyle(document.documentElement).getPropertyValue('--font-code').trim();
  return {
    cursorBlink: true,
    fontFamily: font || 'monospace',
    fontSize: 13,
    scrollback: scrollbackLines,
    theme: { background: '#101010', foreground: '#ebebeb', cursor: '#ebebeb', selectionBackground: '#3a3a3a' },
    // The console-pseudo-terminal setting: rows gained on a resize are added
    // empty at the bottom rather than pulled back from the scrollback, since
    // the shell redraws its screen itself; this build number keeps re-flowing
    // wrapped lines when the width changes.
    windowsPty: { backend: 'conpty', buildNumber: 21376 },
  };
}

export function TerminalView({ id, visible }: { id: number; visible: boolean }) {
  const element = useRef<HTMLDivElement>(null);
  const fitNow = useRef<(focus: boolean) => void>(() => undefined);

  useEffect(() => {
    const host = element.current;
    if (!host) return;
    const term = new Terminal(terminalOptions());
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(host);
    const unsyncViewport = syncViewportOncePerFrame(term);
    const uncoalesceScrolls = coalesceScrollsPerParse(term);
    const unprintByRow = printAsciiRunsByRow(term);

    term.attachCustomKeyEventHandler((event) => {
      const decision = terminalKey(event, term.hasSelection());
      if (decision.copy) {
        navigator.clipboard.writeText(term.getSelection()).catch(reportError);
        term.clearSelection();
      }
      return decision.handle;
    });

    const feed = new TerminalFeed(
      { write: (data, parsed) => term.write(data, parsed), reset: () => term.reset() },
      { replay: () => terminalReplay(id), report: reportError },
    );
    const input = term.onData((data) => {
      if (feed.accepts()) terminalWrite(id, data).catch(() => undefined);
    });

    let sent = '';
    fitNow.current = (focus) => {
      if (host.clientWidth === 0 || host.clientHeight === 0) return;
      fit.fit();
      const size = `${term.rows}x${term.cols}`;
      if (size !== sent) {
        sent = size;
        terminalResize(id, term.rows, term.cols).catch(() => undefined);
      }
      if (focus) term.focus();
    };
    const observer = new ResizeObserver(() => fitNow.current(false));
    observer.observe(host);

    const unsubscribe = subscribeTerminalOutput(id, (data, end) => feed.push(data, end));
    feed.start();
    fitNow.current(false);

    return () => {
      unsubscribe();
      feed.dispose();
      input.dispose();
      observer.disconnect();
      fitNow.current = () => undefined;
      unsyncViewport();
      uncoalesceScrolls();
      unprintByRow();
      term.dispose();
    };
  }, [id]);

  useEffect(() => {
    if (visible) fitNow.current(true);
  }, [visible]);

  return <div className="terminal-view" ref={element} hidden={!visible} data-terminal={id} />;
}

// Covers the window below the title bar until the harness is running and
// not known to be signed out: starting, installing or locating the command
// line, restarting it after it stopped, and signing in.

import { useLayoutEffect, useRef, useState } from 'react';
import { installBrivane, reportError, restartServer, setBrivanePath } from '../bridge/commands';
import { openDialog } from '../bridge/desktop';
import { listen } from '../bridge/native';
import { useAppStore } from '../store/app_store';
import { useCoveringLayer } from '../store/covering';
import { ProductMark } from '../widgets/icons';
import { Spinner } from '../widgets/spinner';
import { SignInStatus } from './sign_in_status';

export const installLogLimit = 200;

async function locate(): Promise<void> {
  const path = await openDialog({ title: 'Locate the brivane executable' });
  const chosen = Array.isArray(path) ? path[0] : path;
  if (chosen) await setBrivanePath(chosen);
}

function useInstaller() {
  const [installing, setInstalling] = useState(false);
  const [log, setLog] = useState<string[]>([]);
  const [error, setError] = useState<string | null>(null);

  const install = async () => {
    setInstalling(true);
    setLog([]);
    setError(null);
    let stop: (() => void) | null = null;
    try {
      stop = await listen<string>('install-log', (line) =>
        setLog((lines) => [...lines, String(line)].slice(-installLogLimit)),
      );
      await installBrivane();
    } catch (e) {
      setError(typeof e === 'string' ? e : e instanceof Error ? e.message : String(e));
    } finally {
      stop?.();
      setInstalling(false);
    }
  };

  return { installing, log, error, install };
}

type Installer = ReturnType<typeof useInstaller>;

// The log follows its newest line while the installer writes.
function InstallLog({ text }: { text: string }) {
  const block = useRef<HTMLPreElement>(null);
  useLayoutEffect(() => {
    const el = block.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [text]);
  return (
    <pre className="log-block" ref={block}>
      {text}
    </pre>
  );
}

function MissingBinary({ installing, log, error, install }: Installer) {
  const failed = error !== null;
  return (
    <>
      <h1>{installing ? 'Installing the Brivane CLI' : 'Brivane CLI not found'}</h1>
      {!installing && !failed && (
        <p>Brivane Desktop needs the Brivane CLI. Install it now, or point the app at an existing brivane executable.</p>
      )}
      {installing && <Spinner />}
      {failed && !installing && <p>The install did not finish. Try again, or locate brivane yourself.</p>}
      {(installing || failed) && <InstallLog text={installing ? log.join('\n') : (error ?? '')} />}
      {!installing && (
        <div className="gate-buttons">
          <button type="button" className="btn primary" onClick={() => void install()}>
            {failed ? 'Try again' : 'Install Brivane CLI'}
          </button>
          <button type="button" className="btn" onClick={() => locate().catch(reportError)}>
            Locate brivane
          </button>
        </div>
      )}
    </>
  );
}

function GateBody({ installer }: { installer: Installer }) {
  const server = useAppStore((s) => s.server);
  switch (server.state) {
    case 'starting':
      return (
        <>
          <h1>Starting the Brivane harness</h1>
          <Spinner />
        </>
      );
    case 'missingBinary':
      return <MissingBinary {...installer} />;
    case 'stopped':
      return (
        <>
          <h1>The harness stopped</h1>
          <pre className="log-block">{server.message}</pre>
          <div className="gate-buttons">
            <button type="button" className="btn primary" onClick={() => restartServer().catch(reportError)}>
              Restart
            </button>
            <button type="button" className="btn" onClick={() => locate().catch(reportError)}>
              Use another binary
            </button>
          </div>
        </>
      );
    default:
      return (
        <>
          <h1>Sign in to Brivane</h1>
          <p>Sign in to your Brivane account to start using the harness.</p>
          <SignInStatus />
        </>
      );
  }
}

export function StartupGate() {
  // Kept here so an attempt's log and error outlive a status change.
  const installer = useInstaller();
  const shown = useAppStore((s) => s.server.state !== 'ready' || s.authenticated === false);
  useCoveringLayer(shown);
  if (!shown) return null;
  return (
    <div className="gate">
      <div className="gate-card">
        <ProductMark size={36} />
        <GateBody installer={installer} />
      </div>
    </div>
  );
}

// A tool server asking the user to open an address (a sign-in page, for
// one). The card shows where the link goes, with the host emphasised so a
// look-alike address stands out, opens only web addresses, and says yes to
// the server only once the address was really opened.

import { useState } from 'react';
import { errorText } from '../bridge/commands';
import { openExternal } from '../bridge/desktop';
import type { ServerRequest } from '../store/types';
import { CardFrame, Muted } from './card_frame';
import { useAnswer } from './use_answer';

export function webAddress(text: unknown): URL | undefined {
  if (typeof text !== 'string') return undefined;
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : undefined;
  } catch {
    return undefined;
  }
}

function Address({ url }: { url: URL }) {
  const href = url.href;
  const userinfo = url.username || url.password ? `${url.username}${url.password ? `:${url.password}` : ''}@` : '';
  const before = `${url.protocol}//${userinfo}`;
  if (!href.startsWith(before + url.host)) return <div className="request-url mono">{href}</div>;
  return (
    <div className="request-url mono">
      {before}
      <strong>{url.host}</strong>
      {href.slice(before.length + url.host.length)}
    </div>
  );
}

export function LinkElicitationCard({ request }: { request: ServerRequest }) {
  const answer = useAnswer(request);
  const p = request.params;
  const url = webAddress(p.url);
  const [opening, setOpening] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const open = async () => {
    if (!url) return;
    setOpening(true);
    setError(null);
    try {
      await openExternal(url.href);
    } catch (e) {
      setError(errorText(e));
      setOpening(false);
      return;
    }
    answer({ action: 'accept', content: null, _meta: null });
  };
  return (
    <CardFrame
      title={`${p.serverName} is asking`}
      buttons={[
        { label: 'Open link', onClick: open, disabled: !url || opening },
        { label: 'Decline', onClick: () => answer({ action: 'decline', content: null, _meta: null }) },
      ]}
    >
      <Muted text={p.message} />
      {url ? <Address url={url} /> : <div className="request-url mono">{String(p.url ?? '')}</div>}
      {!url && <div className="error-line">Only http and https addresses can be opened.</div>}
      {error && <div className="error-line">{error}</div>}
    </CardFrame>
  );
}

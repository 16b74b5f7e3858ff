// A fenced code block with its language and a copy button.

import { useEffect, useRef, useState, type ReactNode } from 'react';
import { reportError } from '../bridge/commands';
import { CheckIcon, CopyIcon } from '../widgets/icons';

export const copiedShowMs = 1500;

export interface CodeBlockProps {
  children?: ReactNode;
  // The language named by the fence, if any.
  language?: string | null;
  // The code as text, for the clipboard.
  code: string;
}

export function CodeBlock({ children, language, code }: CodeBlockProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) clearTimeout(timer.current);
    },
    [],
  );

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(code.replace(/\n$/, ''));
    } catch (error) {
      reportError(error instanceof Error ? error : String(error));
      return;
    }
    setCopied(true);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setCopied(false);
    }, copiedShowMs);
  };

  return (
    <div className="code-block">
      <div className="code-block-head">
        <span className="code-block-lang">{language || 'code'}</span>
        <button type="button" className="code-block-copy" aria-label={copied ? 'Copied' : 'Copy code'} onClick={copy}>
          {copied ? <CheckIcon size={13} /> : <CopyIcon size={13} />}
          {copied ? 'Copied' : 'Copy'}
        </button>
      </div>
      <pre>{children}</pre>
    </div>
  );
}

// What a tool server returned: images as images, everything else as text
// blocks.

import type { Obj } from '../store/types';
import { asText } from './formats';

export function ToolResult({ result }: { result: unknown }) {
  const content = (result as Obj | null | undefined)?.content;
  if (!Array.isArray(content)) return <pre className="output">{asText(result)}</pre>;
  return (
    <>
      {content.map((part: Obj, i: number) =>
        part?.type === 'image' ? (
          <img key={i} className="tool-image" alt="Tool result" src={`data:${part.mimeType};base64,${part.data}`} />
        ) : (
          <pre key={i} className="output">
            {typeof part?.text === 'string' ? part.text : JSON.stringify(part, null, 2)}
          </pre>
        ),
      )}
    </>
  );
}

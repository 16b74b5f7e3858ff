// A user message as the harness's input list: its text with line breaks
// kept, and a tag for each image and mention.

import { baseName } from '../lib/paths';
import type { InputPart } from '../store/types';

function Part({ part }: { part: InputPart }) {
  switch (part.type) {
    case 'text':
      return <span className="bubble-text">{String(part.text ?? '')}</span>;
    case 'localImage':
      return <span className="tag">{baseName(String(part.path ?? ''))}</span>;
    case 'image':
      return <span className="tag">image</span>;
    case 'mention':
      return <span className="tag">{String(part.name ?? '')}</span>;
    default:
      return null;
  }
}

export function UserBubble({ content }: { content: readonly InputPart[] }) {
  return (
    <div className="user-row">
      <div className="user-bubble selectable">
        {(Array.isArray(content) ? content : []).map((part, i) => (
          <Part key={i} part={part} />
        ))}
      </div>
    </div>
  );
}

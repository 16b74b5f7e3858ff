import { baseName } from '../lib/paths';
import type { PluginDraft } from '../store/types';

// Chips for what goes with the message: the plugin the user asked about
// and the attached images, each with a button that takes it off.
export function AttachmentsRow({
  draft,
  onDropDraft,
  images,
  onDropImage,
}: {
  draft: PluginDraft | null;
  onDropDraft: () => void;
  images: string[];
  onDropImage: (index: number) => void;
}) {
  return (
    <div className="composer-attachments">
      {draft && (
        <span className="attachment">
          <span>{draft.name}</span>
          <button type="button" aria-label={`Remove ${draft.name}`} onClick={onDropDraft}>
            ×
          </button>
        </span>
      )}
      {images.map((path, i) => (
        <span key={`${i}:${path}`} className="attachment" title={path}>
          <span>{baseName(path)}</span>
          <button type="button" aria-label={`Remove ${baseName(path)}`} onClick={() => onDropImage(i)}>
            ×
          </button>
        </span>
      ))}
    </div>
  );
}

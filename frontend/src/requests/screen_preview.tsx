import type { ScreenPreviewData } from '../chat';

// The screen as the agent last saw it, with a marker on each spot the
// action would touch.
export function ScreenPreview({ preview }: { preview: ScreenPreviewData }) {
  return (
    <div className="screen-preview">
      <img src={preview.src} alt="The screen as the agent last saw it" draggable={false} />
      {preview.points.map((p, i) => (
        <span key={i} className="screen-marker" data-testid="screen-marker" style={{ left: `${p.x}%`, top: `${p.y}%` }} />
      ))}
    </div>
  );
}

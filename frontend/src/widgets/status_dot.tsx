// An 8 px dot whose colour tells a status at a glance.
export type StatusTone = 'ok' | 'bad' | 'warn' | 'idle' | 'run';

export function StatusDot({ tone, title }: { tone: StatusTone; title?: string }) {
  return <span className={`status-dot ${tone}`} title={title} aria-label={title} role={title ? 'img' : undefined} />;
}

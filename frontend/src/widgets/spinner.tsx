// A small turning ring that says something is running.
export function Spinner({ className }: { className?: string }) {
  return <span className={className ? `spinner ${className}` : 'spinner'} role="img" aria-label="Running" />;
}

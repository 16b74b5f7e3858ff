// Path comparisons for folders that reach the page from several sources
// (the harness, local storage, native commands) in slightly different
// spellings: Windows long-path prefixes, mixed separators, trailing slashes.

function canonical(path: string): string {
  let p = path.startsWith('\\\\?\\') ? path.slice(4) : path;
  p = p.replace(/[/\\]+/g, '/');
  if (p.endsWith('/')) p = p.slice(0, -1);
  return p.toLowerCase();
}

// Both present and naming the same folder.
export function samePath(a: string | null | undefined, b: string | null | undefined): boolean {
  if (!a || !b) return false;
  return canonical(a) === canonical(b);
}

// The last non-empty segment, else the path as given.
export function baseName(path: string): string {
  const parts = path.split(/[/\\]/).filter((s) => s.length > 0);
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

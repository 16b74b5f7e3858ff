// The Files pane's path rules: the folders to open so a selected file shows
// in the tree, and file sizes as the preview writes them.

// The directories between the folder and the selected file's parent, each
// spelled as a listing of its parent names it: the folder's own text, then
// the selection's components. Empty when the selection is not inside the
// folder (letter case aside).
export function revealChain(folder: string, selected: string): string[] {
  const sep = folder.includes('\\') ? '\\' : '/';
  let base = folder;
  while (base.endsWith(sep)) base = base.slice(0, -1);
  const prefix = base + sep;
  if (selected.length <= prefix.length || selected.slice(0, prefix.length).toLowerCase() !== prefix.toLowerCase()) {
    return [];
  }
  const parts = selected
    .slice(prefix.length)
    .split(sep)
    .filter((p) => p !== '');
  const chain: string[] = [];
  let path = base;
  for (const part of parts.slice(0, -1)) {
    path = path + sep + part;
    chain.push(path);
  }
  return chain;
}

export function formatSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1048576) return `${(bytes / 1024).toFixed(1)} KB`;
  return `${(bytes / 1048576).toFixed(1)} MB`;
}

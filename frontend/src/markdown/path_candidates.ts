// Finding the names in agent text that may be files of the project: inline
// code, link targets and anything shaped like a path with an extension.
// Names inside fenced code blocks are never taken.

// A path with an extension, optionally rooted (drive, ./ or ../, a slash)
// and optionally followed by :line or :line:column. The look-behind keeps
// a name inside a web address (preceded by "/") or an e-mail from matching.
export const pathPattern =
  /(?<![\w./\\@:-])(?:[A-Za-z]:[\\/]|\.{1,2}[\\/]|[\\/])?(?:[\w@+-][\w.@+-]*[\\/])*[\w@+-][\w.@+-]*\.[A-Za-z][A-Za-z0-9]{0,9}(?::\d+(?::\d+)?)?(?![\w\\/-])/g;

export const maxCandidateLength = 260;

const fenceOpen = /^ {0,3}(`{3,}|~{3,})/;

// The text without its fenced code blocks. An unclosed fence runs to the end.
export function withoutFences(text: string): string {
  const kept: string[] = [];
  let fence: string | null = null;
  for (const line of text.split('\n')) {
    if (fence !== null) {
      if (line.replace(/^ {0,3}/, '').startsWith(fence)) fence = null;
      continue;
    }
    const open = fenceOpen.exec(line);
    if (open) {
      fence = open[1];
      continue;
    }
    kept.push(line);
  }
  return kept.join('\n');
}

const scheme = /^[A-Za-z][A-Za-z0-9+.-]+:/;
const forbidden = /[<>|"*?{}()=;$\r\n]/;

// The file name a candidate stands for, or null when it is no plain path.
export function normalizePathCandidate(raw: string): string | null {
  let text = raw.trim();
  if (/^file:/i.test(text)) {
    let url: URL;
    try {
      url = new URL(text);
    } catch {
      return null;
    }
    try {
      text = decodeURIComponent(url.pathname);
    } catch {
      text = url.pathname;
    }
    text = text.replace(/^\/(?=[A-Za-z]:)/, '');
  } else {
    if (scheme.test(text)) return null;
    try {
      text = decodeURI(text);
    } catch {
      // A malformed escape: the text stays as written.
    }
  }
  text = text.replace(/#L?\d+(?:-L?\d+)?$/, '').replace(/:\d+(?::\d+)?$/, '');
  if (text === '' || text.length > maxCandidateLength || forbidden.test(text)) return null;
  return text;
}

// The names worth looking up, each once, in the order first seen.
export function pathCandidates(text: string): string[] {
  const body = withoutFences(text);
  const raw: string[] = [];
  for (const m of body.matchAll(/`([^`\n]+)`/g)) raw.push(m[1]);
  for (const m of body.matchAll(/\]\(([^)\s]*)/g)) raw.push(m[1]);
  for (const m of body.matchAll(pathPattern)) raw.push(m[0]);
  const seen = new Set<string>();
  for (const candidate of raw) {
    const name = normalizePathCandidate(candidate);
    if (name !== null) seen.add(name);
  }
  return [...seen];
}

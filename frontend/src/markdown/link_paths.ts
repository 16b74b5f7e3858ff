// The Markdown tree step that turns file names into links. Names that were
// found under the chat's folder become links carrying a file mark, which
// the renderer turns into a button that opens the file in the dock.

import type { Link, Nodes, Parent, PhrasingContent, Root, Text } from 'mdast';
// Brings in the typing of `data.hProperties`, which the HTML step reads.
import type {} from 'mdast-util-to-hast';
import { normalizePathCandidate, pathPattern } from './path_candidates';

// The property the mark travels in, from the tree to the rendered anchor.
export const fileMarkProperty = 'brivaneFile';

function fileLink(path: string, children: PhrasingContent[]): Link {
  return { type: 'link', url: path, children, data: { hProperties: { [fileMarkProperty]: path } } };
}

function knownPath(known: ReadonlyMap<string, string>, text: string): string | undefined {
  const name = normalizePathCandidate(text);
  return name === null ? undefined : known.get(name);
}

// A text node cut at the known names in it; null when it has none.
function splitText(node: Text, known: ReadonlyMap<string, string>): PhrasingContent[] | null {
  const out: PhrasingContent[] = [];
  let last = 0;
  for (const match of node.value.matchAll(pathPattern)) {
    const path = knownPath(known, match[0]);
    if (path === undefined) continue;
    const start = match.index ?? 0;
    if (start > last) out.push({ type: 'text', value: node.value.slice(last, start) });
    out.push(fileLink(path, [{ type: 'text', value: match[0] }]));
    last = start + match[0].length;
  }
  if (out.length === 0) return null;
  if (last < node.value.length) out.push({ type: 'text', value: node.value.slice(last) });
  return out;
}

function walk(parent: Parent, known: ReadonlyMap<string, string>): void {
  const children: Nodes[] = [];
  let changed = false;
  for (const child of parent.children as Nodes[]) {
    if (child.type === 'text') {
      const parts = splitText(child, known);
      if (parts) {
        children.push(...parts);
        changed = true;
        continue;
      }
    } else if (child.type === 'inlineCode') {
      const path = knownPath(known, child.value);
      if (path !== undefined) {
        children.push(fileLink(path, [child]));
        changed = true;
        continue;
      }
    } else if (child.type === 'link') {
      const path = knownPath(known, child.url);
      if (path !== undefined) {
        const data = child.data ?? {};
        child.data = { ...data, hProperties: { ...(data.hProperties ?? {}), [fileMarkProperty]: path } };
      }
    } else if ('children' in child) {
      walk(child, known);
    }
    children.push(child);
  }
  if (changed) parent.children = children as Parent['children'];
}

// The remark plugin: `[linkPaths, {known}]`.
export function linkPaths({ known }: { known: ReadonlyMap<string, string> }) {
  return (tree: Root) => {
    if (known.size > 0) walk(tree, known);
  };
}

// Raw HTML in agent text is shown as written, never interpreted: each HTML
// node becomes text (inside a paragraph where it stood as a block).
export function htmlAsText() {
  return (tree: Root) => {
    const visit = (parent: Parent, inBlock: boolean) => {
      parent.children = (parent.children as Nodes[]).map((child) => {
        if (child.type === 'html') {
          const text: Text = { type: 'text', value: child.value, position: child.position };
          return inBlock ? { type: 'paragraph', children: [text] } : text;
        }
        if ('children' in child) visit(child, child.type === 'blockquote' || child.type === 'listItem' || child.type === 'footnoteDefinition');
        return child;
      }) as Parent['children'];
    };
    visit(tree, true);
  };
}

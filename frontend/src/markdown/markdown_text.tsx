// Agent text rendered as Markdown (CommonMark with GitHub's extensions),
// with the project's files linked. Raw HTML shows as the text it is, and a
// text that cannot be rendered shows as plain text.

import type { Element, ElementContent } from 'hast';
import { memo } from 'react';
import Markdown, { defaultUrlTransform, type Components, type UrlTransform } from 'react-markdown';
import remarkGfm from 'remark-gfm';
import { ErrorBoundary } from '../shell/error_boundary';
import { useAppStore } from '../store/app_store';
import { CodeBlock } from './code_block';
import { fileMarkProperty, htmlAsText, linkPaths } from './link_paths';
import { FileLink, WebLink } from './links';
import { usePathLinks } from './use_path_links';

function textOf(node: ElementContent | Element): string {
  if (node.type === 'text') return node.value;
  if (node.type === 'element') return node.children.map(textOf).join('');
  return '';
}

function languageOf(pre: Element | undefined): string | null {
  const code = pre?.children.find((c): c is Element => c.type === 'element' && c.tagName === 'code');
  const classes: unknown = code?.properties?.className;
  const list = Array.isArray(classes) ? classes.map(String) : typeof classes === 'string' ? classes.split(' ') : [];
  const named = list.find((c) => c.startsWith('language-'));
  return named ? named.slice('language-'.length) : null;
}

// An anchor's address is used as written (the element mapping decides what
// may become a link); every other address keeps only safe schemes.
const urlTransform: UrlTransform = (url, key, node) =>
  key === 'href' && node.tagName === 'a' ? url : defaultUrlTransform(url);

const components: Components = {
  pre({ node, children }) {
    return (
      <CodeBlock language={languageOf(node)} code={node ? textOf(node) : ''}>
        {children}
      </CodeBlock>
    );
  },
  a({ node, href, children }) {
    const file = node?.properties?.[fileMarkProperty];
    if (typeof file === 'string' && file !== '') return <FileLink path={file}>{children}</FileLink>;
    if (typeof href === 'string' && /^https?:/i.test(href)) return <WebLink href={href}>{children}</WebLink>;
    return <span>{children}</span>;
  },
  table({ children }) {
    return (
      <div className="table-scroll">
        <table>{children}</table>
      </div>
    );
  },
};

function openFolder(s: ReturnType<typeof useAppStore.getState>): string | null {
  if (s.view.kind !== 'thread') return null;
  return s.threads[s.view.id]?.cwd || null;
}

function Rendered({ text }: { text: string }) {
  const folder = useAppStore(openFolder);
  const known = usePathLinks(folder, text);
  return (
    <div className="markdown">
      <Markdown
        remarkPlugins={[remarkGfm, htmlAsText, [linkPaths, { known }]]}
        components={components}
        urlTransform={urlTransform}
      >
        {text}
      </Markdown>
    </div>
  );
}

export const MarkdownText = memo(function MarkdownText({ text }: { text: string }) {
  return (
    <ErrorBoundary resetKey={text} fallback={() => <div className="markdown markdown-plain">{text}</div>}>
      <Rendered text={text} />
    </ErrorBoundary>
  );
});

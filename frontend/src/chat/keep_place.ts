// Keeps the reader's place when something above the visible part of the
// timeline changes height (a piece of text turning into Markdown, a piece
// laid out for the first time as it nears the screen): the column scrolls
// by the same amount before the frame is drawn, so the text being read
// stays where it is. WebKit does no scroll anchoring of its own.

import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { distanceFromEnd } from './follow_scroll';

export function useKeepPlace(container: RefObject<HTMLElement | null>): void {
  const observer = useRef<ResizeObserver | null>(null);
  const heights = useRef(new WeakMap<Element, number>());
  const watched = useRef(new WeakSet<Element>());

  useEffect(() => {
    if (typeof ResizeObserver === 'undefined') return;
    const seen = heights.current;
    const watch = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const height = entry.borderBoxSize?.[0]?.blockSize ?? entry.contentRect.height;
        const before = seen.get(entry.target);
        seen.set(entry.target, height);
        if (before === undefined || before === height) continue;
        const column = entry.target.closest<HTMLElement>('.timeline-scroll');
        // A column at its end stays there: it follows the end, and scrolling
        // back by a piece that got shorter would leave the end behind.
        if (!column || distanceFromEnd(column) <= 1) continue;
        if (entry.target.getBoundingClientRect().top < column.getBoundingClientRect().top) {
          column.scrollTop += height - before;
        }
      }
    });
    observer.current = watch;
    watched.current = new WeakSet();
    watchChildren(container.current, watch, watched.current);
    return () => {
      watch.disconnect();
      observer.current = null;
    };
  }, [container]);

  // Pieces are added as the text grows; each is watched from its first
  // layout on.
  useLayoutEffect(() => {
    if (observer.current) watchChildren(container.current, observer.current, watched.current);
  });
}

// For an element about to be replaced (a run of plain pieces split into
// its pieces): what, called once the replacement is laid out, scrolls the
// column by the change of height if the element began above the visible
// part, as the observer above does for a piece that changes height.
export function holdPlace(element: HTMLElement): () => void {
  const column = element.closest<HTMLElement>('.timeline-scroll');
  const parent = element.parentElement;
  if (!column || !parent || distanceFromEnd(column) <= 1) return () => undefined;
  if (element.getBoundingClientRect().top >= column.getBoundingClientRect().top) return () => undefined;
  const before = parent.getBoundingClientRect().height;
  return () => {
    column.scrollTop += parent.getBoundingClientRect().height - before;
  };
}

function watchChildren(parent: Element | null, watch: ResizeObserver, watched: WeakSet<Element>): void {
  for (const child of Array.from(parent?.children ?? [])) {
    if (watched.has(child)) continue;
    watched.add(child);
    watch.observe(child);
  }
}

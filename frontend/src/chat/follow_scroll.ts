// Keeps a scrolling column at its end while the user stays near the end,
// and leaves it alone once the user has scrolled further up.

import { useCallback, useEffect, useLayoutEffect, useRef, type RefObject } from 'react';

// How close to the end still counts as "at the end".
export const followSlackPx = 80;

export function distanceFromEnd(el: HTMLElement): number {
  return el.scrollHeight - el.scrollTop - el.clientHeight;
}

// `change` is whatever the column shows; after each new value has been laid
// out the column is scrolled to its end if it follows. Returns the scroll
// handler for the column.
export function useFollowScroll(column: RefObject<HTMLElement | null>, change: unknown): () => void {
  const follow = useRef(true);
  useLayoutEffect(() => {
    const el = column.current;
    if (el && follow.current) el.scrollTop = el.scrollHeight;
  }, [column, change]);
  // A card or a taller composer below the column shrinks it, and content
  // grows without a change of state (text turning into Markdown in a later
  // frame, links found); a follower keeps seeing the end.
  useEffect(() => {
    const el = column.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (follow.current) el.scrollTop = el.scrollHeight;
    });
    observer.observe(el);
    if (el.firstElementChild) observer.observe(el.firstElementChild);
    return () => observer.disconnect();
  }, [column]);
  return useCallback(() => {
    const el = column.current;
    if (el) follow.current = distanceFromEnd(el) < followSlackPx;
  }, [column]);
}

// Reports the page's clickable areas (every element marked data-hit) to the
// native side, which lets pointer input through everywhere else. The same
// areas are sent once; focus, blur and visibility changes send them again.
// Nothing is sent before `ready`: the native side shows the window for the
// first time when the first areas arrive, so they wait until it is placed.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { petSetHitRects, type PetRect } from '../bridge/pet_window';

export const hitPollMs = 250;

export function measureHitAreas(root: ParentNode = document): PetRect[] {
  return Array.from(root.querySelectorAll('[data-hit]')).map((element) => {
    const r = element.getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height };
  });
}

// `layoutKey` changes whenever something that moves or shows a marked
// element changed in the last render.
export function useHitAreas(layoutKey: string, ready = true): void {
  const last = useRef<string | null>(null);
  const readyRef = useRef(ready);
  readyRef.current = ready;
  const measure = useRef(() => {
    if (!readyRef.current) return;
    const rects = measureHitAreas();
    const text = JSON.stringify(rects);
    if (text === last.current) return;
    last.current = text;
    petSetHitRects(rects).catch(() => undefined);
  });

  useLayoutEffect(() => {
    measure.current();
    const frame = requestAnimationFrame(() => measure.current());
    return () => cancelAnimationFrame(frame);
  }, [layoutKey, ready]);

  useEffect(() => {
    const run = () => measure.current();
    const again = () => {
      last.current = null;
      measure.current();
    };
    const resized = new ResizeObserver(run);
    const observe = () => {
      resized.disconnect();
      for (const element of document.querySelectorAll('[data-hit]')) resized.observe(element);
    };
    const mutations = new MutationObserver(() => {
      observe();
      run();
    });
    mutations.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-hit'] });
    observe();
    const poll = setInterval(run, hitPollMs);
    window.addEventListener('resize', run);
    window.addEventListener('focus', again);
    window.addEventListener('blur', again);
    document.addEventListener('visibilitychange', again);
    return () => {
      resized.disconnect();
      mutations.disconnect();
      clearInterval(poll);
      window.removeEventListener('resize', run);
      window.removeEventListener('focus', again);
      window.removeEventListener('blur', again);
      document.removeEventListener('visibilitychange', again);
    };
  }, []);
}

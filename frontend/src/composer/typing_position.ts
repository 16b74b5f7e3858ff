import { useCallback, useEffect, useRef } from 'react';
import { useAppStore } from '../store/app_store';

export const typingQuietMs = 1500;

// Tells the pet where the user is typing: the middle of the message box in
// screen coordinates, cleared once typing has paused.
export function useTypingPosition(box: React.RefObject<HTMLElement | null>): () => void {
  const setTypingAtX = useAppStore((s) => s.setTypingAtX);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(
    () => () => {
      if (timer.current !== null) {
        clearTimeout(timer.current);
        setTypingAtX(null);
      }
    },
    [setTypingAtX],
  );

  return useCallback(() => {
    const el = box.current;
    if (el) {
      const rect = el.getBoundingClientRect();
      setTypingAtX(window.screenX + rect.left + rect.width / 2);
    }
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      setTypingAtX(null);
    }, typingQuietMs);
  }, [box, setTypingAtX]);
}

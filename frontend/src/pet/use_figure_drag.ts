// Pressing and dragging the figure. A press and release within 4 pixels is a
// click (it opens the main window); further, the drag moves the window by the
// pointer's offset from the press, in physical pixels, from the window's
// position at the press. Each drag has a token, so a position that arrives
// after a newer drag began is dropped.

import { useEffect, useRef, type PointerEvent as ReactPointerEvent } from 'react';
import type { Position } from '../bridge/pet_window';

export const dragThreshold = 4;

interface Origin {
  token: number;
  press: Position;
  window: Position | null;
}

export interface FigureDragActions {
  outerPosition(): Promise<Position>;
  setPosition(position: Position): Promise<void>;
  onClick(): void;
  onDragEnd(): void;
  onHoverLost(): void;
}

export function useFigureDrag(actions: FigureDragActions) {
  const press = useRef<Position | null>(null);
  const origin = useRef<Origin | null>(null);
  const token = useRef(0);
  const latest = useRef(actions);
  latest.current = actions;

  const forget = () => {
    press.current = null;
    origin.current = null;
  };

  useEffect(() => {
    const lose = (hover: boolean) => () => {
      forget();
      if (hover) latest.current.onHoverLost();
    };
    const onBlur = lose(true);
    const onFocus = lose(false);
    const onVisibility = lose(true);
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    document.addEventListener('visibilitychange', onVisibility);
    return () => {
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
      document.removeEventListener('visibilitychange', onVisibility);
    };
  }, []);

  return {
    onPointerDown(e: ReactPointerEvent<HTMLElement>) {
      if (e.button !== 0) return;
      const at = { x: e.screenX, y: e.screenY };
      press.current = at;
      const mine: Origin = { token: ++token.current, press: at, window: null };
      origin.current = mine;
      e.currentTarget.setPointerCapture?.(e.pointerId);
      latest.current
        .outerPosition()
        .then((position) => {
          if (origin.current?.token === mine.token) mine.window = position;
        })
        .catch(() => undefined);
    },
    onPointerMove(e: ReactPointerEvent<HTMLElement>) {
      if (e.buttons !== 1) {
        forget();
        return;
      }
      if (press.current) {
        const distance = Math.abs(e.screenX - press.current.x) + Math.abs(e.screenY - press.current.y);
        // The drag has begun; the window first moves on the next move.
        if (distance > dragThreshold) press.current = null;
        return;
      }
      const drag = origin.current;
      if (!drag?.window || drag.token !== token.current) return;
      const ratio = window.devicePixelRatio || 1;
      const dx = Math.round((e.screenX - drag.press.x) * ratio);
      const dy = Math.round((e.screenY - drag.press.y) * ratio);
      latest.current.setPosition({ x: drag.window.x + dx, y: drag.window.y + dy }).catch(() => undefined);
    },
    onPointerUp(e: ReactPointerEvent<HTMLElement>) {
      if (press.current) latest.current.onClick();
      else if (origin.current) latest.current.onDragEnd();
      forget();
      if (e.currentTarget.hasPointerCapture?.(e.pointerId)) e.currentTarget.releasePointerCapture(e.pointerId);
    },
    onPointerCancel() {
      forget();
    },
    onLostPointerCapture() {
      origin.current = null;
    },
  };
}

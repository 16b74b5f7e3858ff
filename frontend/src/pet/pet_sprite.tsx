// The pet figure: one cell of the sprite sheet, stepped frame by frame.
import { useEffect, useState } from 'react';
import sheetUrl from 'virtual:pet-sprite-sheet';
import { frameDuration, petAnimations, petFrameCount, petSheet, type PetAnimationName } from './animations';

export interface PetSpriteProps {
  animation: PetAnimationName;
  // The figure's edge in CSS pixels.
  size: number;
  // A frame to show still, without stepping.
  hold?: number | null;
  // Called when a one-shot animation has played its last frame.
  onEnd?: () => void;
}

function prefersReducedMotion(): boolean {
  return typeof window !== 'undefined' && !!window.matchMedia?.('(prefers-reduced-motion: reduce)').matches;
}

export function PetSprite({ animation, size, hold = null, onEnd }: PetSpriteProps) {
  const [state, setState] = useState({ animation, frame: 0 });
  // A new animation starts at its first frame, in the same render.
  const frame = state.animation === animation ? state.frame : 0;
  if (state.animation !== animation) setState({ animation, frame: 0 });

  useEffect(() => {
    if (hold !== null) return undefined;
    const spec = petAnimations[animation];
    if (prefersReducedMotion()) {
      if (!spec.loop) onEnd?.();
      return undefined;
    }
    const timer = setTimeout(() => {
      if (frame + 1 < petFrameCount) {
        setState({ animation, frame: frame + 1 });
      } else if (spec.loop) {
        setState({ animation, frame: 0 });
      } else {
        onEnd?.();
      }
    }, frameDuration(animation, frame));
    return () => clearTimeout(timer);
  }, [animation, frame, hold, onEnd]);

  const shown = hold ?? (prefersReducedMotion() ? 0 : frame);
  const row = petAnimations[animation].row;
  return (
    <div
      className="pet-sprite"
      aria-hidden="true"
      data-animation={animation}
      data-frame={shown}
      style={{
        width: size,
        height: size,
        backgroundImage: `url(${sheetUrl})`,
        backgroundRepeat: 'no-repeat',
        backgroundSize: `${petSheet.columns * size}px ${petSheet.rows * size}px`,
        backgroundPosition: `${-shown * size}px ${-row * size}px`,
        imageRendering: 'pixelated',
      }}
    />
  );
}

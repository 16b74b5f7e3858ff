// @vitest-environment jsdom
import { act, cleanup, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PetSprite } from './pet_sprite';

function sprite(container: HTMLElement): HTMLElement {
  return container.querySelector('.pet-sprite') as HTMLElement;
}

// Each frame's timer is set once the previous frame has rendered.
function play(...durations: number[]) {
  for (const ms of durations) act(() => void vi.advanceTimersByTime(ms));
}

function setReducedMotion(reduce: boolean) {
  window.matchMedia = ((query: string) => ({ matches: reduce && query.includes('reduce') })) as typeof window.matchMedia;
}

describe('PetSprite', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setReducedMotion(false);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('steps through the frames by their durations and loops', () => {
    const { container } = render(<PetSprite animation="idle" size={128} />);
    expect(sprite(container).dataset.frame).toBe('0');
    play(229);
    expect(sprite(container).dataset.frame).toBe('0');
    play(1);
    expect(sprite(container).dataset.frame).toBe('1');
    play(180, 120, 100, 180, 230);
    expect(sprite(container).dataset.frame).toBe('0');
  });

  it('calls the end once a one-shot animation has shown its last frame, and stays there', () => {
    const onEnd = vi.fn();
    const { container } = render(<PetSprite animation="jump" size={128} onEnd={onEnd} />);
    play(140, 90, 90, 120, 90);
    expect(sprite(container).dataset.frame).toBe('5');
    expect(onEnd).not.toHaveBeenCalled();
    play(180);
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(sprite(container).dataset.frame).toBe('5');
  });

  it('starts a new animation at its first frame', () => {
    const { container, rerender } = render(<PetSprite animation="wave" size={128} />);
    play(180, 120);
    expect(sprite(container).dataset.frame).toBe('2');
    rerender(<PetSprite animation="working" size={128} />);
    expect(sprite(container).dataset.frame).toBe('0');
    expect(sprite(container).style.backgroundPosition).toBe('0px -768px');
  });

  it('holds a frame without a timer', () => {
    const { container } = render(<PetSprite animation="idle" size={128} hold={3} />);
    expect(vi.getTimerCount()).toBe(0);
    expect(sprite(container).style.backgroundPosition).toBe('-384px 0px');
  });

  it('scales and places the sheet for a 96 pixel figure', () => {
    const { container } = render(<PetSprite animation="wave" size={96} />);
    play(180, 120);
    const style = sprite(container).style;
    expect(style.width).toBe('96px');
    expect(style.backgroundSize).toBe('576px 864px');
    expect(style.backgroundPosition).toBe('-192px -288px');
    expect(style.imageRendering).toBe('pixelated');
    expect(sprite(container).getAttribute('aria-hidden')).toBe('true');
  });

  it('with reduced motion shows the first frame and ends a one-shot at once', () => {
    setReducedMotion(true);
    const onEnd = vi.fn();
    const { container } = render(<PetSprite animation="working-enter" size={128} onEnd={onEnd} />);
    expect(sprite(container).dataset.frame).toBe('0');
    expect(onEnd).toHaveBeenCalledTimes(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears its timer when it goes away', () => {
    const { unmount } = render(<PetSprite animation="idle" size={128} />);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

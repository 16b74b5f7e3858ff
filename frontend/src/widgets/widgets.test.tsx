// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatAgo, formatDateTime } from './format';
import { MenuButton, MenuItem } from './menu_button';

afterEach(cleanup);

describe('formatAgo', () => {
  const now = Date.UTC(2026, 2, 15, 12, 0, 0);
  const at = (secondsAgo: number) => now / 1000 - secondsAgo;
  const cases: [string, number, string][] = [
    ['just now', 0, 'now'],
    ['59 s', 59, 'now'],
    ['one minute', 60, '1m'],
    ['59 min 59 s', 3599, '59m'],
    ['one hour', 3600, '1h'],
    ['23 h 59 min', 86399, '23h'],
    ['one day', 86400, '1d'],
    ['six days and change', 7 * 86400 - 1, '6d'],
    ['a time in the future', -30, 'now'],
  ];
  it.each(cases)('%s', (_name, ago, expected) => {
    expect(formatAgo(at(ago), now)).toBe(expected);
  });

  it('gives the short month and day from a week on', () => {
    const eightDays = at(8 * 86400);
    const text = formatAgo(eightDays, now);
    expect(text).toBe(new Date(eightDays * 1000).toLocaleDateString(undefined, { month: 'short', day: 'numeric' }));
    expect(text).toMatch(/Mar/);
    expect(text).toMatch(/\b7\b/);
  });
});

describe('formatDateTime', () => {
  it('shows month, day, hour and a two-digit minute', () => {
    const text = formatDateTime(new Date(2026, 0, 5, 9, 7).getTime());
    expect(text).toMatch(/Jan/);
    expect(text).toMatch(/\b5\b/);
    expect(text).toMatch(/9:07/);
  });
});

describe('MenuButton', () => {
  function menu(onPick = vi.fn(), onOpen = vi.fn()) {
    render(
      <div>
        <span>outside</span>
        <MenuButton trigger="Model" label="Model" onOpen={onOpen}>
          <MenuItem label="GPT-5" hint="fast" selected onSelect={() => onPick('gpt-5')} />
          <MenuItem label="Kimi" onSelect={() => onPick('kimi')} />
        </MenuButton>
      </div>,
    );
    return { onPick, onOpen, trigger: screen.getByRole('button', { name: 'Model' }) };
  }

  it('opens on the trigger, runs the open action each time, closes when a row is picked', () => {
    const { onPick, onOpen, trigger } = menu();
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(onOpen).toHaveBeenCalledTimes(1);
    const rows = screen.getAllByRole('menuitem');
    expect(rows.map((r) => r.textContent)).toEqual(['GPT-5fast✓', 'Kimi']);
    fireEvent.click(rows[1]);
    expect(onPick).toHaveBeenCalledWith('kimi');
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(trigger);
    expect(onOpen).toHaveBeenCalledTimes(2);
  });

  it('closes on Escape and on a press outside, not on a press inside', () => {
    const { trigger } = menu();
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByRole('menu'));
    expect(screen.queryByRole('menu')).not.toBeNull();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.click(trigger);
    fireEvent.pointerDown(screen.getByText('outside'));
    expect(screen.queryByRole('menu')).toBeNull();
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
  });
});

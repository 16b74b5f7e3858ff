// The Skills page's view of "skills/list": every skill once, searched,
// sorted and placed in its section, and how a switch names the skill.

import type { Obj } from '../store/types';

export type Skill = Obj;

export function skillLabel(skill: Skill): string {
  const name = skill.interface?.displayName;
  return typeof name === 'string' && name !== '' ? name : String(skill.name ?? '');
}

// Skills that plugins bring are named "plugin:skill".
const fromPlugin = (skill: Skill) => String(skill.name ?? '').includes(':');

export interface SkillSection {
  title: string;
  skills: Skill[];
}

const sections: { title: string; test: (s: Skill) => boolean }[] = [
  { title: 'From plugins', test: fromPlugin },
  { title: 'This project', test: (s) => s.scope === 'repo' },
  { title: 'Yours', test: (s) => s.scope === 'user' },
  { title: 'Built in', test: () => true },
];

const entries = (data: Obj[] | null): Obj[] => (Array.isArray(data) ? data : []);

export function skillErrors(data: Obj[] | null): Obj[] {
  return entries(data).flatMap((entry) => (Array.isArray(entry?.errors) ? entry.errors : []));
}

// The skills that match the search, the first of each path only, in their
// sections; empty sections are left out.
export function skillSections(data: Obj[] | null, search: string): SkillSection[] {
  const needle = search.trim().toLowerCase();
  const seen = new Set<unknown>();
  const shown: Skill[] = [];
  for (const entry of entries(data)) {
    for (const skill of Array.isArray(entry?.skills) ? entry.skills : []) {
      if (seen.has(skill.path)) continue;
      seen.add(skill.path);
      const description = typeof skill.description === 'string' ? skill.description : '';
      if (skillLabel(skill).toLowerCase().includes(needle) || description.toLowerCase().includes(needle)) shown.push(skill);
    }
  }
  shown.sort((a, b) => skillLabel(a).localeCompare(skillLabel(b)));
  const placed = sections.map(({ title }) => ({ title, skills: [] as Skill[] }));
  for (const skill of shown) placed[sections.findIndex((s) => s.test(skill))].skills.push(skill);
  return placed.filter((s) => s.skills.length > 0);
}

// "skills/config/write" names a plugin's skill by name, any other by path.
export function skillSwitch(skill: Skill, enabled: boolean): Obj {
  return fromPlugin(skill) ? { name: skill.name, enabled } : { path: skill.path, enabled };
}

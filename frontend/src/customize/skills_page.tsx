// The Skills page: every skill the harness finds for the current project,
// in sections, each switched on and off by itself.

import { useCallback, useEffect, useState } from 'react';
import { reportError } from '../bridge/commands';
import { useAppStore } from '../store/app_store';
import type { Obj } from '../store/types';
import { Spinner } from '../widgets';
import { listSkills, writeSkillEnabled } from './calls';
import { SearchField } from './search_field';
import { skillErrors, skillLabel, skillSections, skillSwitch, type Skill } from './skills';

function SkillRow({ skill, reload }: { skill: Skill; reload: () => void }) {
  const label = skillLabel(skill);
  const summary = skill.interface?.shortDescription || skill.shortDescription || skill.description;
  const toggle = async () => {
    try {
      await writeSkillEnabled(skillSwitch(skill, !skill.enabled));
      reload();
    } catch (e) {
      reportError(e);
    }
  };
  return (
    <li className="skill-row">
      <span className="detail-text">
        <span>{label}</span>
        <span className="skill-summary dim small" title={skill.description}>
          {summary}
        </span>
      </span>
      <input type="checkbox" aria-label={`Enable ${label}`} checked={Boolean(skill.enabled)} onChange={toggle} />
    </li>
  );
}

export function SkillsPage() {
  const project = useAppStore((s) => s.project);
  const [data, setData] = useState<Obj[] | null>(null);
  const [search, setSearch] = useState('');

  // A slower answer for an earlier project never replaces a later one.
  const [loads, setLoads] = useState(0);
  const reload = useCallback(() => setLoads((n) => n + 1), []);
  useEffect(() => {
    let current = true;
    listSkills(project).then(
      (result) => current && setData(Array.isArray(result?.data) ? result.data : []),
      (e) => current && reportError(e),
    );
    return () => {
      current = false;
    };
  }, [project, loads]);

  const sections = skillSections(data, search);
  const query = search.trim();
  return (
    <>
      <header className="screen-head">
        <div>
          <h1>Skills</h1>
          <p>Instructions Brivane reads when a task calls for them.</p>
        </div>
        <div className="screen-head-tools">
          <SearchField label="Search skills" value={search} onChange={setSearch} />
        </div>
      </header>
      {skillErrors(data).map((e, i) => (
        <div key={i} className="warning">{`Couldn't load ${e.path}: ${e.message}`}</div>
      ))}
      {data === null ? (
        <Spinner className="page-spinner" />
      ) : sections.length === 0 ? (
        <p className="no-match">{query !== '' ? `No skills match “${query}”.` : 'No skills yet.'}</p>
      ) : (
        sections.map((section) => (
          <section key={section.title} className="skill-section">
            <h3 className="section-label">{section.title}</h3>
            <ul className="detail-list" aria-label={section.title}>
              {section.skills.map((skill) => (
                <SkillRow key={String(skill.path)} skill={skill} reload={reload} />
              ))}
            </ul>
          </section>
        ))
      )}
    </>
  );
}

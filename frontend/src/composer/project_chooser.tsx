// The home screen's choice of the folder a new chat works in.

import { reportError } from '../bridge/commands';
import { openDialog } from '../bridge/desktop';
import { baseName } from '../lib/paths';
import { useAppStore } from '../store/app_store';
import { FolderIcon, MenuButton, MenuItem, MenuSeparator } from '../widgets';

export function ProjectChooser() {
  const project = useAppStore((s) => s.project);
  const projects = useAppStore((s) => s.projects);
  const noProject = useAppStore((s) => s.noProject);
  const setProject = useAppStore((s) => s.setProject);

  const chooseFolder = async () => {
    try {
      const picked = await openDialog({ directory: true, title: 'Choose a project folder' });
      const path = Array.isArray(picked) ? picked[0] : picked;
      if (path) setProject(path);
    } catch (e) {
      reportError(e);
    }
  };

  const label = project ? baseName(project) : noProject ? 'No project' : 'Choose project';
  return (
    <MenuButton
      label="Choose project"
      placement="up"
      trigger={
        <>
          <FolderIcon size={14} />
          <span>{label}</span>
        </>
      }
    >
      {projects.map((path) => (
        <MenuItem key={path} label={baseName(path)} hint={path} selected={path === project} onSelect={() => setProject(path)} />
      ))}
      <MenuSeparator />
      <MenuItem label="Choose folder…" onSelect={() => void chooseFolder()} />
      <MenuItem
        label="Don't work in a project"
        hint="Chat in a separate folder, away from your code"
        selected={noProject}
        onSelect={() => setProject(null)}
      />
    </MenuButton>
  );
}

// The Customize screen: plugins, one plugin, or skills, as the view says.

import { useAppStore } from '../store/app_store';
import { InstalledNotice } from './installed_notice';
import { PluginPage } from './plugin_page';
import { PluginsPage } from './plugins_page';
import { SkillsPage } from './skills_page';
import '../widgets/screen.css';
import './customize.css';

function Page() {
  const view = useAppStore((s) => s.view);
  if (view.kind !== 'customize') return null;
  switch (view.page) {
    case 'skills':
      return <SkillsPage />;
    case 'plugin':
      // Built afresh for each plugin, so one plugin's details never show
      // on another's page.
      return <PluginPage key={view.id} id={view.id ?? ''} />;
    default:
      return <PluginsPage tab={view.tab === 'personal' ? 'personal' : 'public'} />;
  }
}

export function CustomizeScreen() {
  return (
    <div className="main-view screen-scroll">
      <div className="screen-column customize">
        <InstalledNotice />
        <Page />
      </div>
    </div>
  );
}

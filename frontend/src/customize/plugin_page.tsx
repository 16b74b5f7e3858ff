// One plugin: what it is and brings (read afresh from "plugin/read" after
// every change of its state), switching it on and off, trying it in a chat
// and uninstalling it.

import { useCallback, useEffect, useState } from 'react';
import { reportError } from '../bridge/commands';
import { openExternal } from '../bridge/desktop';
import { useAppStore } from '../store/app_store';
import type { Obj } from '../store/types';
import { Spinner } from '../widgets';
import { readPlugin, writeSkillEnabled } from './calls';
import {
  categoryLabel,
  findPlugin,
  installable,
  isPublic,
  marketplaceLabel,
  pluginLabel,
  safeLink,
  type Marketplace,
  type Plugin,
} from './derived';
import { BackIcon } from './icons';
import { tryPlugin } from './plugin_row';
import { PluginTile } from './plugin_tile';
import { UninstallDialog } from './uninstall_dialog';
import { useHome } from './use_home';

const list = (value: unknown): Obj[] => (Array.isArray(value) ? value : []);
const open = (url: string) => openExternal(url).catch(reportError);

function BackLink({ personal }: { personal: boolean }) {
  const navigate = useAppStore((s) => s.navigate);
  return (
    <button
      type="button"
      className="back-link"
      onClick={() => navigate(personal ? { kind: 'customize', page: 'plugins', tab: 'personal' } : { kind: 'customize', page: 'plugins' })}
    >
      <BackIcon size={16} />
      Plugins
    </button>
  );
}

function Hero({ marketplace, plugin, busy }: { marketplace: Marketplace; plugin: Plugin; busy: boolean }) {
  const { installPlugin, setPluginEnabled } = useAppStore.getState();
  const ui = plugin.interface ?? {};
  const label = pluginLabel(plugin);
  const facts = [ui.developerName || marketplaceLabel(marketplace), categoryLabel(ui.category)];
  if (plugin.localVersion) facts.push(`v${plugin.localVersion}`);
  return (
    <div className="plugin-hero">
      <PluginTile plugin={plugin} size={56} />
      <div className="plugin-hero-text">
        <h1>{label}</h1>
        <div className="dim">{facts.join(' · ')}</div>
      </div>
      <div className="plugin-hero-actions">
        {busy && <Spinner />}
        {plugin.installed ? (
          <>
            <label className="switch">
              <input
                type="checkbox"
                role="switch"
                aria-label={`Enable ${label}`}
                checked={Boolean(plugin.enabled)}
                disabled={busy}
                onChange={() => setPluginEnabled(plugin, !plugin.enabled).catch(reportError)}
              />
              <span aria-hidden="true">{plugin.enabled ? 'On' : 'Off'}</span>
            </label>
            <button type="button" className="btn primary" disabled={!plugin.enabled} onClick={() => tryPlugin(plugin)}>
              Try now
            </button>
          </>
        ) : (
          <button
            type="button"
            className="btn primary"
            disabled={busy || !installable(plugin)}
            onClick={() => installPlugin(marketplace, plugin).catch(reportError)}
          >
            {busy ? 'Installing' : 'Install'}
          </button>
        )}
      </div>
    </div>
  );
}

function Details({ plugin, details, reread }: { plugin: Plugin; details: Obj; reread: () => void }) {
  const ui = plugin.interface ?? {};
  const prompts: string[] = (Array.isArray(ui.defaultPrompt) ? ui.defaultPrompt : []).filter((p: unknown) => typeof p === 'string');
  const skills = list(details.skills);
  const servers: unknown[] = Array.isArray(details.mcpServers) ? details.mcpServers : [];
  const hooks = list(details.hooks);
  const apps = list(details.apps);
  const about = ui.longDescription || details.description || ui.shortDescription;

  const switchSkill = async (skill: Obj, enabled: boolean) => {
    try {
      await writeSkillEnabled({ name: skill.name, enabled });
      reread();
    } catch (e) {
      reportError(e);
    }
  };

  return (
    <>
      {about && <p className="plugin-about selectable">{about}</p>}
      {plugin.installed && plugin.enabled && prompts.length > 0 && (
        <section className="plugin-section">
          <h3 className="section-label">Try asking</h3>
          <div className="prompt-chips">
            {prompts.map((p, i) => (
              <button key={i} type="button" className="btn prompt-chip" onClick={() => tryPlugin(plugin, p)}>
                {p}
              </button>
            ))}
          </div>
        </section>
      )}
      {skills.length > 0 && (
        <section className="plugin-section">
          <h3 className="section-label">Skills</h3>
          <ul className="detail-list">
            {skills.map((skill, i) => (
              <li key={`${skill.name}:${i}`} className="detail-row">
                <span className="detail-text">
                  <span>{skill.name}</span>
                  <span className="dim small">{skill.shortDescription || skill.description}</span>
                </span>
                {plugin.installed && (
                  <input
                    type="checkbox"
                    aria-label={`Enable ${skill.name}`}
                    checked={Boolean(skill.enabled)}
                    disabled={!plugin.enabled}
                    onChange={() => switchSkill(skill, !skill.enabled)}
                  />
                )}
              </li>
            ))}
          </ul>
        </section>
      )}
      {servers.length > 0 && (
        <section className="plugin-section">
          <h3 className="section-label">MCP servers</h3>
          <p className="dim small">These start on this computer when a chat begins.</p>
          <ul className="detail-list">
            {servers.map((name, i) => (
              <li key={i} className="mono">
                {String(name)}
              </li>
            ))}
          </ul>
        </section>
      )}
      {hooks.length > 0 && (
        <section className="plugin-section">
          <h3 className="section-label">Hooks</h3>
          <p className="dim small">These run automatically during a chat.</p>
          <ul className="detail-list">
            {hooks.map((hook, i) => (
              <li key={i} className="detail-row">
                <span className="mono">{hook.key}</span>
                <span className="dim">{hook.eventName}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {apps.length > 0 && (
        <section className="plugin-section">
          <h3 className="section-label">Apps</h3>
          <ul className="detail-list">
            {apps.map((app, i) => {
              const url = safeLink(app.installUrl);
              return (
                <li key={app.id ?? i} className="detail-row">
                  <span className="detail-text">
                    <span>{app.name}</span>
                    <span className="dim small">{app.description}</span>
                  </span>
                  {url && (
                    <button type="button" className="btn" onClick={() => open(url)}>
                      Connect
                    </button>
                  )}
                </li>
              );
            })}
          </ul>
        </section>
      )}
    </>
  );
}

function Foot({ plugin, busy, onUninstall }: { plugin: Plugin; busy: boolean; onUninstall: () => void }) {
  const ui = plugin.interface ?? {};
  const links = [
    { label: 'Website', url: safeLink(ui.websiteUrl) },
    { label: 'Privacy policy', url: safeLink(ui.privacyPolicyUrl) },
    { label: 'Terms of service', url: safeLink(ui.termsOfServiceUrl) },
  ].filter((l): l is { label: string; url: string } => l.url !== null);
  return (
    <footer className="plugin-foot">
      {links.map((l) => (
        <button key={l.label} type="button" className="link-btn" onClick={() => open(l.url)}>
          {l.label}
        </button>
      ))}
      {plugin.installed && (
        <button type="button" className="btn danger plugin-uninstall" disabled={busy} onClick={onUninstall}>
          Uninstall
        </button>
      )}
    </footer>
  );
}

function Found({ marketplace, plugin }: { marketplace: Marketplace; plugin: Plugin }) {
  const busy = useAppStore((s) => s.pluginsBusy.includes(plugin.id));
  const problem = useAppStore((s) => (s.pluginProblem !== null && s.pluginProblem.id === plugin.id ? s.pluginProblem.message : null));
  const home = useHome();
  const [details, setDetails] = useState<Obj | null>(null);
  const [uninstalling, setUninstalling] = useState(false);
  const [reads, setReads] = useState(0);
  const reread = useCallback(() => setReads((n) => n + 1), []);
  const label = pluginLabel(plugin);
  const { path, name } = marketplace;
  const { id, installed, enabled } = plugin;

  useEffect(() => {
    let current = true;
    readPlugin({ path, name }, plugin).then(
      (result) => current && setDetails(result?.plugin ?? {}),
      (e) => current && reportError(e),
    );
    return () => {
      current = false;
    };
    // The plugin record changes with every catalogue; these are what matter.
  }, [path, name, id, installed, enabled, reads]);

  return (
    <div className="plugin-page">
      <BackLink personal={!isPublic(marketplace, home)} />
      <Hero marketplace={marketplace} plugin={plugin} busy={busy} />
      {problem !== null && (
        <div className="plugin-problem" role="alert">
          <strong>{`${label} couldn't be installed.`}</strong> {problem}
        </div>
      )}
      {plugin.availability === 'DISABLED_BY_ADMIN' && <div className="warning">Your admin has turned this plugin off.</div>}
      {details === null ? <Spinner className="page-spinner" /> : <Details plugin={plugin} details={details} reread={reread} />}
      <Foot plugin={plugin} busy={busy} onUninstall={() => setUninstalling(true)} />
      {uninstalling && <UninstallDialog plugin={plugin} onClose={() => setUninstalling(false)} />}
    </div>
  );
}

export function PluginPage({ id }: { id: string }) {
  const catalog = useAppStore((s) => s.catalog);
  const found = findPlugin(catalog, id);
  if (found) return <Found marketplace={found.marketplace} plugin={found.plugin} />;
  return (
    <div className="plugin-page">
      <BackLink personal={false} />
      {catalog === null ? <Spinner className="page-spinner" /> : <p className="dim">This plugin is no longer listed.</p>}
    </div>
  );
}

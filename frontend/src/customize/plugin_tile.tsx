// A plugin's square: its logo when the file can be shown, else the first
// letter of its label in the brand colour. Decoration only.

import { useEffect, useState } from 'react';
import { fsPreview } from '../bridge/commands';
import { pluginLabel, type Plugin } from './derived';

export function PluginTile({ plugin, size = 40 }: { plugin: Plugin; size?: number }) {
  const ui = plugin.interface ?? {};
  const logo: string | null = ui.logoDark || ui.logo || null;
  const [image, setImage] = useState<string | null>(null);

  useEffect(() => {
    setImage(null);
    if (!logo) return;
    // An answer for a logo the tile no longer shows is dropped.
    let current = true;
    fsPreview(logo).then(
      (preview) => {
        if (current && preview?.kind === 'image') setImage(preview.src);
      },
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, [logo]);

  const style = { width: size, height: size, fontSize: size * 0.42, color: ui.brandColor || undefined };
  return (
    <span className="plugin-tile" style={style} aria-hidden="true">
      {image ? <img src={image} alt="" /> : pluginLabel(plugin).charAt(0).toUpperCase()}
    </span>
  );
}

// The pet's figures and preferences.

import { PetSprite, type PetAnimationName } from '../pet';
import { useAppStore } from '../store/app_store';
import { SettingsRow } from './settings_row';

const gallery: [PetAnimationName, string][] = [
  ['idle', 'Idle'],
  ['working', 'Working'],
  ['wave', 'Needs you'],
  ['jump', 'Finished'],
  ['prompt-watch-left', 'Watching you type'],
];

export const petNameLimit = 24;

export function PetPage() {
  const pet = useAppStore((s) => s.pet);
  const setPet = useAppStore((s) => s.setPet);
  return (
    <>
      <div className="settings-pet-gallery">
        {gallery.map(([animation, caption]) => (
          <figure key={animation} className="settings-pet-figure">
            <PetSprite animation={animation} size={96} />
            <figcaption>{caption}</figcaption>
          </figure>
        ))}
      </div>
      <p>
        {pet.name} floats over your screen and follows what the harness is doing. Click it to open the chat, or drag it anywhere.
      </p>
      <SettingsRow label="Show pet" htmlFor="settings-pet-visible">
        <input id="settings-pet-visible" type="checkbox" checked={pet.visible} onChange={(e) => setPet({ visible: e.target.checked })} />
      </SettingsRow>
      <SettingsRow label="Status card" htmlFor="settings-pet-card">
        <input id="settings-pet-card" type="checkbox" checked={pet.card} onChange={(e) => setPet({ card: e.target.checked })} />
      </SettingsRow>
      <SettingsRow label="Name" htmlFor="settings-pet-name">
        <input
          id="settings-pet-name"
          className="field"
          type="text"
          maxLength={petNameLimit}
          value={pet.name}
          onChange={(e) => setPet({ name: e.target.value.slice(0, petNameLimit) })}
        />
      </SettingsRow>
      <SettingsRow label="Size" htmlFor="settings-pet-size">
        <select id="settings-pet-size" value={pet.size} onChange={(e) => setPet({ size: e.target.value })}>
          <option value="small">Small</option>
          <option value="medium">Medium</option>
          <option value="large">Large</option>
        </select>
      </SettingsRow>
    </>
  );
}

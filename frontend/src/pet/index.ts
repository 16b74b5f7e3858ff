// The pet figure and its animations, shared by the pet page and the settings
// gallery.
export {
  nextPetAnimation,
  petAnimationFor,
  petAnimations,
  petMood,
  type PetAnimationName,
  type PetMood,
  type PetSide,
  type PetSignals,
} from './animations';
export { PetSprite, type PetSpriteProps } from './pet_sprite';

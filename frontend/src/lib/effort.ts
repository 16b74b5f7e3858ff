import type { ModelRecord } from '../store/types';

const fallbackEfforts = ['low', 'medium', 'high'];

// The efforts a model accepts. Models that list none still take the three
// common levels; with no model at all nothing is supported.
export function supportedEfforts(model: ModelRecord | null | undefined): string[] {
  if (!model) return [];
  const listed = (model.supportedReasoningEfforts ?? [])
    .map((e) => e?.reasoningEffort)
    .filter((e): e is string => typeof e === 'string');
  return listed.length > 0 ? listed : fallbackEfforts;
}

// The effort to use with `model`: the one the user picked last, else the
// current one, as long as the model supports it; else the model's default.
export function chooseEffort(
  model: ModelRecord | null | undefined,
  picked: string | null,
  current: string | null,
): string | null {
  const supported = supportedEfforts(model);
  if (picked && supported.includes(picked)) return picked;
  if (current && supported.includes(current)) return current;
  return model?.defaultReasoningEffort ?? null;
}

// The effort for a model the page switches to on its own (the computer
// model): the current effort when it fits, else the model's default.
export function effortForSwitch(model: ModelRecord, current: string | null): string | null {
  if (current && supportedEfforts(model).includes(current)) return current;
  return model.defaultReasoningEffort ?? null;
}

// The cheapest effort for side jobs such as chat titles.
export function lightestEffort(model: ModelRecord | null | undefined): string | null {
  const supported = supportedEfforts(model);
  return ['none', 'minimal', 'low'].find((e) => supported.includes(e)) ?? null;
}

export function findModel(models: ModelRecord[], id: string | null | undefined): ModelRecord | undefined {
  if (!id) return undefined;
  return models.find((m) => m.id === id) ?? models.find((m) => m.model === id);
}

// What each imposition kind and binding needs, as the program's one table has it: the
// controls the page shows for them, and what a kind under a binding does (whether its
// sheets fold, whether creep and the cover apply). Loaded once, before the page is bound.
import {commands} from './bridge.js';

let table = {kinds: [], bindings: [], jobs: []};

export async function loadLayoutKinds() {
  table = await commands.layoutKinds();
}

// Every kind, {type, label, grid, source_page, lanes, spread, folds, one_plate, records_per_cell},
// in order.
export const layoutKinds = () => table.kinds;
// Every binding, {name, label, sheets, signature_pages, cover, stitched}, in order.
export const layoutBindings = () => table.bindings;
export const kindRow = (type) => table.kinds.find((kind) => kind.type === type);
export const bindingRow = (name) => table.bindings.find((binding) => binding.name === name);
// {grid, folds, leaf_turn, turn, creep, cover, spine_gap, stitch_limit, half_form, binding_axis,
// reading_direction} of a kind under a binding.
export const jobNeeds = (type, name) =>
  table.jobs.find((entry) => entry.kind === type && entry.binding === name)?.needs;

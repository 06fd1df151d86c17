// The sheet, the imposition with its own settings, the binding, the sides, the bleed and
// the scale of each cell. Plain values are bound by `data-path`; the tagged ones (sheet,
// imposition kind, binding, sides, cells) are built here.
import {applyPatch, bindFields, fillSelect, mm, mmText, report} from './fields.js';
import {onJobChange} from './job.js';
import {bindingRow, jobNeeds, kindRow, layoutBindings, layoutKinds} from './layout_kinds.js';
import {mountProfileChoice} from './printer_profiles.js';
import {sheetSize} from './schematic.js';
import {SHEETS, librarySheet} from './sheets.js';

const CUSTOM = 'custom';

const tagOf = (value) => (typeof value === 'string' ? value : Object.keys(value)[0]);

// The cells of the front master with the scale set on each; the slots past them take the
// scale they share. A master without cells gets one to carry it.
function scaledCells(job, fit) {
  const cells = job.master_front.cells.map((cell) => ({...cell, fit_mode: fit}));
  if (cells.length === 0) {
    cells.push({index: 0, rect_pt: {x: 0, y: 0, w: 0, h: 0}, rotation_deg: -1, mirror_h: false, mirror_v: false, fit_mode: fit});
  }
  return cells;
}

// The size a template declared for its cells, which the grid planners place the pages in
// instead of filling the slots: {w, h} in points when all declare one, 'mixed' when they
// differ, null when none does.
const declared = (cell) => cell.rect_pt.w > 0 && cell.rect_pt.h > 0;
function declaredSize(cells) {
  const sized = cells.filter(declared);
  if (sized.length === 0) return null;
  const [{w, h}] = sized.map((cell) => cell.rect_pt);
  const same = sized.length === cells.length && sized.every((cell) => cell.rect_pt.w === w && cell.rect_pt.h === h);
  return same ? {w, h} : 'mixed';
}

// The cells with their declared sizes taken away, so that they fill a grid of another shape.
const undeclared = (cells) => cells.map((cell) => (declared(cell) ? {...cell, rect_pt: {x: 0, y: 0, w: 0, h: 0}} : cell));

// The bleed the first file brings, on all four sides, as the start of a bleed typed by hand.
function detectedBleed(job, mode) {
  const found = job.inputs[0]?.bleed_override;
  if (!found) return null;
  if (mode === 'PerSide') return found;
  const side = Math.max(found.top, found.right, found.bottom, found.left);
  return {top: side, right: side, bottom: side, left: side};
}

function cellScale(job) {
  const {cells} = job.master_front;
  return cells.length > 0 && cells.every((cell) => cell.fit_mode === 'ActualSize') ? 'ActualSize' : 'FitInside';
}

export function mountLayout(root) {
  const form = root.querySelector('form');
  const status = root.querySelector('.status');
  const {elements} = form;
  const lanes = root.querySelector('.lanes ul');
  const cellSize = root.querySelector('.cell-size');
  fillSelect(elements.sheet, [...SHEETS.map((sheet) => [sheet.name, sheet.name]), [CUSTOM, 'Custom size']]);
  fillSelect(elements.kind, layoutKinds().map((kind) => [kind.type, kind.label]));
  fillSelect(elements.binding, layoutBindings().map((binding) => [binding.name, binding.label]));
  bindFields(form, status);
  mountProfileChoice(elements.printer_profile, status);

  const number = (name) => Number(elements[name].value);
  // Sends `patch`, or the patch `patch(job)` makes from the job as the edits queued before
  // it left it: a whole kind, sheet or list of cells then keeps their changes. The controls
  // are read when the event fires, not when the patch is made.
  const send = (patch) => applyPatch(patch, status);

  // The kind of `type` for a job, keeping the grid, source page and lanes it had.
  function kindOfType(type) {
    const row = kindRow(type);
    const [cols, rows] = [number('cols'), number('rows')];
    return (job) => {
      const old = job.imposition.kind;
      const kind = {type};
      if (row.grid) {
        kind.cols = old.cols ?? cols;
        kind.rows = old.rows ?? rows;
      }
      if (row.source_page) kind.source_page = old.source_page ?? 1;
      if (row.lanes) kind.lanes = old.lanes ?? job.inputs.map((input) => ({input: input.id, copies: 1}));
      return kind;
    };
  }

  // The kind `kindOf(job)` makes; a grid of another shape drops the cell sizes a template
  // declared for the old one.
  function sendKind(kindOf) {
    return send((job) => {
      const kind = kindOf(job);
      const patch = {imposition: {kind}};
      const old = job.imposition.kind;
      const regridded = kind.type !== old.type || kind.cols !== old.cols || kind.rows !== old.rows;
      let cells = job.master_front.cells;
      if (regridded && declaredSize(cells)) {
        cells = undeclared(cells);
        if (job.master_back && declaredSize(job.master_back.cells)) {
          patch.master_back = {cells: undeclared(job.master_back.cells)};
        }
      }
      if (cells !== job.master_front.cells) patch.master_front = {cells};
      return patch;
    });
  }

  // One number of the kind, from the control of that name. An order of each sheet's pages
  // names the cells of one grid, so a grid of another shape drops it.
  function sendKindValue(key) {
    const value = number(key);
    return sendKind(({imposition: {kind}}) => {
      const changed = {...kind, [key]: value};
      if (key !== 'source_page' && kind[key] !== value) delete changed.sheet_order;
      return changed;
    });
  }

  // A custom sheet of the job's size with the `changed` sides (`width_pt`, `height_pt`).
  function sendCustomSheet(changed = {}) {
    elements.sheet.value = CUSTOM;
    return send(({sheet: {width_pt, height_pt}}) => ({
      sheet: {library: 'Custom', name: 'Custom', width_pt, height_pt, ...changed},
    }));
  }

  function sendSheet() {
    const choice = elements.sheet.value;
    if (choice === CUSTOM) return sendCustomSheet();
    return send({sheet: SHEETS.find((sheet) => sheet.name === choice)});
  }

  const HANDLERS = {
    sheet: sendSheet,
    // The sheet as the boxes show it, laid as the orientation lays it; the planner turns it
    // to the orientation again.
    sheet_w: () => sendCustomSheet({width_pt: mm(number('sheet_w')), height_pt: mm(number('sheet_h'))}),
    sheet_h: () => sendCustomSheet({width_pt: mm(number('sheet_w')), height_pt: mm(number('sheet_h'))}),
    kind: () => sendKind(kindOfType(elements.kind.value)),
    cols: () => sendKindValue('cols'),
    rows: () => sendKindValue('rows'),
    source_page: () => sendKindValue('source_page'),
    scale: () => {
      const fit = elements.scale.value;
      return send((job) => ({master_front: {cells: scaledCells(job, fit)}}));
    },
    binding: () => {
      const binding = bindingRow(elements.binding.value);
      const value = binding.signature_pages ? {[binding.name]: {signature_pages: number('signature_pages') || 16}}
                                            : binding.name;
      return send({binding: value});
    },
    signature_pages: () => send({binding: {[elements.binding.value]: {signature_pages: number('signature_pages')}}}),
    cover_input: () => send({cover: {separate_input: elements.cover_input.value || null}}),
    duplex: () => send({duplex: elements.duplex.value || null}),
    // A bleed typed by hand starts from the one the file brings rather than from nothing.
    bleed_mode: () => {
      const mode = elements.bleed_mode.value;
      return send(({bleed, inputs}) => {
        const {top, right, bottom, left} = bleed.manual;
        const unset = [top, right, bottom, left].every((side) => side === 0);
        const start = mode !== 'AutoFromTrimBleedBox' && unset ? detectedBleed({inputs}, mode) : null;
        return {bleed: start ? {mode, manual: start} : {mode}};
      });
    },
    bleed_all: () => {
      const side = mm(number('bleed_all'));
      return send({bleed: {manual: {top: side, right: side, bottom: side, left: side}}});
    },
  };

  form.addEventListener('change', (event) => {
    const handler = HANDLERS[event.target.name];
    if (!handler) return;
    if (!event.target.checkValidity()) {
      report(status, event.target.validationMessage, true);
      return;
    }
    handler();
  });

  lanes.addEventListener('change', (event) => {
    if (!event.target.checkValidity()) return;
    const {name} = event.target;
    const copies = Number(event.target.value);
    // A kind that an edit queued before this one changed from gang run is left as it is.
    sendKind(({imposition: {kind}}) => !kindRow(kind.type)?.lanes ? kind : {
      ...kind, lanes: kind.lanes.map((lane) => (lane.input === name ? {...lane, copies} : lane)),
    });
  });

  // Shows the settings that the chosen kind under the chosen binding needs: an element
  // marked data-needs="grid" only while the table says the job needs a grid.
  function showNeeds(needs) {
    for (const element of root.querySelectorAll('[data-needs]')) element.hidden = !needs[element.dataset.needs];
  }

  // Shows the settings that belong to the chosen bleed.
  function showOnly(attribute, value) {
    for (const element of root.querySelectorAll(`[data-${attribute}]`)) {
      element.hidden = !element.dataset[attribute].split(' ').includes(value);
    }
  }

  function showLanes(job, kind) {
    const names = new Map(job.inputs.map((input) => [input.id, input.filename]));
    lanes.replaceChildren(...(kind.lanes ?? []).map((lane) => {
      const item = document.createElement('li');
      const label = document.createElement('label');
      label.className = 'inline';
      const copies = document.createElement('input');
      Object.assign(copies, {type: 'number', min: 0, step: 1, required: true, name: lane.input, value: lane.copies});
      label.append(names.get(lane.input) ?? 'a removed file', copies);
      item.append(label);
      return item;
    }));
  }

  // Shows `value` in a typed control, but not in the one being typed in: the reply to an
  // edit made before would undo what the user types.
  const showTyped = (name, value) => {
    if (elements[name] !== document.activeElement) elements[name].value = value;
  };

  onJobChange((job) => {
    elements.sheet.value = librarySheet(job.sheet)?.name ?? CUSTOM;
    const [shownW, shownH] = sheetSize(job);
    showTyped('sheet_w', mmText(shownW));
    showTyped('sheet_h', mmText(shownH));

    const {kind} = job.imposition;
    elements.kind.value = kind.type;
    for (const key of ['cols', 'rows', 'source_page']) {
      if (kind[key] != null) showTyped(key, kind[key]);
    }
    showLanes(job, kind);
    elements.scale.value = cellScale(job);
    const size = kindRow(kind.type)?.grid ? declaredSize(job.master_front.cells) : null;
    cellSize.hidden = !size;
    if (size === 'mixed') cellSize.textContent = 'The cells keep the sizes the template gave them; a grid of another shape lets them fill it.';
    else if (size) cellSize.textContent = `Cells of ${mmText(size.w)} × ${mmText(size.h)} mm, as the template gave them; a grid of another shape lets them fill it.`;

    const binding = tagOf(job.binding);
    elements.binding.value = binding;
    showNeeds({...kindRow(kind.type), ...bindingRow(binding), ...jobNeeds(kind.type, binding)});
    if (job.binding[binding]?.signature_pages) showTyped('signature_pages', job.binding[binding].signature_pages);
    fillSelect(elements.cover_input, [['', 'None'], ...job.inputs.map((input) => [input.id, input.filename])]);
    elements.cover_input.value = job.cover.separate_input ?? '';
    elements.cover_input.closest('label').hidden = job.cover.source !== 'Separate';

    elements.duplex.value = job.duplex ?? '';
    elements.bleed_mode.value = job.bleed.mode;
    showOnly('bleed', job.bleed.mode);
    showTyped('bleed_all', mmText(job.bleed.manual.top));
  });
}

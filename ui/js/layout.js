// The sheet, the imposition with its own settings, the binding, the sides, the bleed and
// the scale of each cell. Plain values are bound by `data-path`; the tagged ones (sheet,
// imposition kind, binding, sides, cells) are built here.
import {applyPatch, bindFields, fillSelect, mm, mmText, report} from './fields.js';
import {currentJob, onJobChange} from './job.js';
import {mountProfileChoice} from './printer_profiles.js';
import {SHEETS, librarySheet} from './sheets.js';

const CUSTOM = 'custom';

// Imposition kinds: whether they take a grid.
const KINDS = [
  {type: 'n_up', label: 'N-up', grid: true},
  {type: 'step_repeat', label: 'Step and repeat', grid: true},
  {type: 'cut_stack', label: 'Cut and stack', grid: true},
  {type: 'gang_run', label: 'Gang run', grid: false},
  {type: 'booklet', label: 'Booklet', grid: false},
  {type: 'work_turn', label: 'Work and turn', grid: false},
  {type: 'work_tumble', label: 'Work and tumble', grid: false},
];

// Bindings: whether they take a signature size, and whether their pages are folded.
const BINDINGS = [
  {name: 'None', label: 'None (loose sheets)', signature: false},
  {name: 'SaddleStitch', label: 'Saddle stitch', signature: false},
  {name: 'PerfectBound', label: 'Perfect bound (signatures)', signature: true},
  {name: 'SectionSewing', label: 'Section sewn (signatures)', signature: true},
  {name: 'SpiralWireO', label: 'Spiral / wire-O', signature: false},
];

// Cells written when the scale is set: every grid slot, or enough for a signature's side.
const SPREAD_CELLS = 32;

const tagOf = (value) => (typeof value === 'string' ? value : Object.keys(value)[0]);

// The cells of the front master with the scale set on each, as many as the layout has.
function scaledCells(job, kind, fit) {
  const cells = job.master_front.cells.map((cell) => ({...cell, fit_mode: fit}));
  const grid = KINDS.find((entry) => entry.type === kind.type)?.grid;
  const wanted = grid ? kind.cols * kind.rows : SPREAD_CELLS;
  for (let index = cells.length; index < wanted; ++index) {
    cells.push({index, rect_pt: {x: 0, y: 0, w: 0, h: 0}, rotation_deg: -1, mirror_h: false, mirror_v: false, fit_mode: fit});
  }
  return cells;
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
  fillSelect(elements.sheet, [...SHEETS.map((sheet) => [sheet.name, sheet.name]), [CUSTOM, 'Custom size']]);
  fillSelect(elements.kind, KINDS.map((kind) => [kind.type, kind.label]));
  fillSelect(elements.binding, BINDINGS.map((binding) => [binding.name, binding.label]));
  bindFields(form, status);
  mountProfileChoice(elements.printer_profile, status);

  const number = (name) => Number(elements[name].value);
  const send = (patch) => applyPatch(patch, status);

  function kindValue(type) {
    const job = currentJob();
    const old = job.imposition.kind;
    const kind = {type};
    if (KINDS.find((entry) => entry.type === type).grid) {
      kind.cols = old.cols ?? number('cols');
      kind.rows = old.rows ?? number('rows');
    }
    if (type === 'step_repeat') kind.source_page = old.source_page ?? 1;
    if (type === 'gang_run') kind.lanes = old.lanes ?? job.inputs.map((input) => ({input: input.id, copies: 1}));
    return kind;
  }

  // A new kind or grid; the scale of the cells follows a grid that grows.
  function sendKind(kind) {
    const job = currentJob();
    const patch = {imposition: {kind}};
    if (cellScale(job) === 'ActualSize') patch.master_front = {cells: scaledCells(job, kind, 'ActualSize')};
    // A booklet is printed on both sides.
    if (kind.type === 'booklet' && !job.duplex) patch.duplex = 'LongEdge';
    return send(patch);
  }

  function sheetPatch() {
    const choice = elements.sheet.value;
    if (choice !== CUSTOM) return {sheet: SHEETS.find((sheet) => sheet.name === choice)};
    return {sheet: {library: 'Custom', name: 'Custom', width_pt: mm(number('sheet_w')), height_pt: mm(number('sheet_h'))}};
  }

  const HANDLERS = {
    sheet: () => send(sheetPatch()),
    sheet_w: () => { elements.sheet.value = CUSTOM; return send(sheetPatch()); },
    sheet_h: () => { elements.sheet.value = CUSTOM; return send(sheetPatch()); },
    kind: () => sendKind(kindValue(elements.kind.value)),
    cols: () => sendKind({...currentJob().imposition.kind, cols: number('cols')}),
    rows: () => sendKind({...currentJob().imposition.kind, rows: number('rows')}),
    source_page: () => sendKind({...currentJob().imposition.kind, source_page: number('source_page')}),
    scale: () => {
      const job = currentJob();
      return send({master_front: {cells: scaledCells(job, job.imposition.kind, elements.scale.value)}});
    },
    binding: () => {
      const binding = BINDINGS.find((entry) => entry.name === elements.binding.value);
      const patch = {binding: binding.signature ? {[binding.name]: {signature_pages: number('signature_pages') || 16}}
                                                : binding.name};
      // Signatures are printed on both sides.
      if (binding.signature && !currentJob().duplex) patch.duplex = 'LongEdge';
      return send(patch);
    },
    signature_pages: () => send({binding: {[elements.binding.value]: {signature_pages: number('signature_pages')}}}),
    cover_input: () => send({cover: {separate_input: elements.cover_input.value || null}}),
    duplex: () => send({duplex: elements.duplex.value || null}),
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
    const kind = currentJob().imposition.kind;
    const copies = Number(event.target.value);
    sendKind({type: 'gang_run', lanes: kind.lanes.map((lane) => (lane.input === event.target.name ? {...lane, copies} : lane))});
  });

  // Shows the settings that belong to the chosen kind, binding and bleed.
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

  onJobChange((job) => {
    elements.sheet.value = librarySheet(job.sheet)?.name ?? CUSTOM;
    elements.sheet_w.value = mmText(job.sheet.width_pt);
    elements.sheet_h.value = mmText(job.sheet.height_pt);

    const {kind} = job.imposition;
    elements.kind.value = kind.type;
    showOnly('kinds', kind.type);
    for (const key of ['cols', 'rows', 'source_page']) {
      if (kind[key] != null) elements[key].value = kind[key];
    }
    showLanes(job, kind);
    elements.scale.value = cellScale(job);

    const binding = tagOf(job.binding);
    elements.binding.value = binding;
    showOnly('bindings', binding);
    if (job.binding[binding]?.signature_pages) elements.signature_pages.value = job.binding[binding].signature_pages;
    root.querySelector('[data-folded]').hidden = binding === 'None' && kind.type !== 'booklet';
    fillSelect(elements.cover_input, [['', 'None'], ...job.inputs.map((input) => [input.id, input.filename])]);
    elements.cover_input.value = job.cover.separate_input ?? '';
    elements.cover_input.closest('label').hidden = job.cover.source !== 'Separate';

    elements.duplex.value = job.duplex ?? '';
    showOnly('bleed', job.bleed.mode);
    elements.bleed_all.value = mmText(job.bleed.manual.top);
  });
}

// Sheet, orientation, imposition kind and binding of the job.
import {onJobChange, patchJob} from './job.js';

const POINTS_PER_MM = 72 / 25.4;

const SHEETS = [
  {library: 'IsoA', name: 'A4', width_pt: 210 * POINTS_PER_MM, height_pt: 297 * POINTS_PER_MM},
  {library: 'IsoA', name: 'A3', width_pt: 297 * POINTS_PER_MM, height_pt: 420 * POINTS_PER_MM},
  {library: 'Sra', name: 'SRA3', width_pt: 320 * POINTS_PER_MM, height_pt: 450 * POINTS_PER_MM},
  {library: 'Us', name: 'Letter', width_pt: 612, height_pt: 792},
  {library: 'Us', name: 'Tabloid', width_pt: 792, height_pt: 1224},
];

// Imposition kinds offered here, with whether they take a grid.
const KINDS = [
  {type: 'n_up', label: 'N-up', grid: true},
  {type: 'step_repeat', label: 'Step and repeat', grid: true},
  {type: 'cut_stack', label: 'Cut and stack', grid: true},
  {type: 'booklet', label: 'Booklet', grid: false},
  {type: 'work_turn', label: 'Work and turn', grid: false},
  {type: 'work_tumble', label: 'Work and tumble', grid: false},
];

// Bindings offered here, with whether they take a signature size.
const BINDINGS = [
  {name: 'None', label: 'None', signature: false},
  {name: 'SaddleStitch', label: 'Saddle stitch', signature: false},
  {name: 'PerfectBound', label: 'Perfect bound', signature: true},
  {name: 'SectionSewing', label: 'Section sewing', signature: true},
  {name: 'SpiralWireO', label: 'Spiral / wire-O', signature: false},
];

function fillSelect(select, entries) {
  select.replaceChildren(...entries.map(([value, label]) => new Option(label, value)));
}

function bindingName(binding) {
  return typeof binding === 'string' ? binding : Object.keys(binding)[0];
}

function kindPatch(form) {
  const kind = KINDS.find((entry) => entry.type === form.elements.kind.value);
  const value = {type: kind.type};
  if (kind.grid) {
    value.cols = Number(form.elements.cols.value);
    value.rows = Number(form.elements.rows.value);
  }
  if (kind.type === 'step_repeat') value.source_page = 1;
  return {imposition: {kind: value}};
}

function bindingPatch(form) {
  const binding = BINDINGS.find((entry) => entry.name === form.elements.binding.value);
  if (!binding.signature) return {binding: binding.name};
  return {binding: {[binding.name]: {signature_pages: Number(form.elements.signature_pages.value)}}};
}

// Keeps the job's sheet id and printable margins; only the size and its name change.
function sheetPatch(form) {
  const {library, name, width_pt, height_pt} = SHEETS[Number(form.elements.sheet.value)];
  return {sheet: {library, name, width_pt, height_pt}};
}

const PATCHES = {
  sheet: sheetPatch,
  orientation: (form) => ({orientation: form.elements.orientation.value}),
  kind: kindPatch,
  cols: kindPatch,
  rows: kindPatch,
  binding: bindingPatch,
  signature_pages: bindingPatch,
};

export function mountLayout(root) {
  const form = root.querySelector('form');
  const status = root.querySelector('.status');
  const {elements} = form;
  fillSelect(elements.sheet, SHEETS.map((sheet, index) => [index, sheet.name]));
  fillSelect(elements.kind, KINDS.map((kind) => [kind.type, kind.label]));
  fillSelect(elements.binding, BINDINGS.map((binding) => [binding.name, binding.label]));

  form.addEventListener('submit', (event) => event.preventDefault());
  form.addEventListener('change', async (event) => {
    const patch = PATCHES[event.target.name];
    if (!patch || !event.target.checkValidity()) return;
    try {
      await patchJob(patch(form));
      status.textContent = '';
    } catch (error) {
      status.textContent = String(error);
    }
  });

  onJobChange((job) => {
    const sheet = SHEETS.findIndex((entry) => entry.name === job.sheet.name);
    elements.sheet.selectedIndex = sheet;
    elements.orientation.value = job.orientation;

    const {kind} = job.imposition;
    elements.kind.value = kind.type;
    const grid = KINDS.find((entry) => entry.type === kind.type)?.grid ?? false;
    root.querySelector('.grid').hidden = !grid;
    if (grid) {
      elements.cols.value = kind.cols;
      elements.rows.value = kind.rows;
    }

    const name = bindingName(job.binding);
    elements.binding.value = name;
    const signature = BINDINGS.find((entry) => entry.name === name)?.signature ?? false;
    root.querySelector('.signature').hidden = !signature;
    if (signature) elements.signature_pages.value = job.binding[name].signature_pages;
  });
}

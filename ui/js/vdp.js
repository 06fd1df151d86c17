// The data merge: the data source whose records fill the job, the fields drawn from each
// record, the counters, the barcodes and the placeholder syntax, and a preview of one
// record on the sheet side that prints it.
import {commands, dialogs, fileUrl} from './bridge.js';
import {choices} from './choices.js';
import {applyPatch, mm, report} from './fields.js';
import {attachSource, currentJob, onJobChange} from './job.js';
import {cellOrigins, collapse, expand, placedInEveryCell, repeatable} from './every_cell.js';
import {kindRow} from './layout_kinds.js';
import {onPlan} from './plan.js';
import {bindList} from './records.js';

// Each kind of source the page has a form for: its name, the label of its choice in the
// form, and its settings beside its type and path as read from the form (an empty Sheet
// box is the workbook's first sheet).
const SOURCE_KINDS = {
  csv: {name: 'CSV (comma-separated)',
        read: (form) => ({delimiter: form.delimiter.value || ',', has_header: form.has_header.checked})},
  tsv: {name: 'TSV (tab-separated)', read: (form) => ({has_header: form.has_header.checked})},
  xlsx: {name: 'Workbook', label: 'Workbook (XLS, XLSX, XLSB, ODS)',
         read: (form) => ({sheet: form.sheet.value.trim(), header_row: Math.max(0, Number(form.header_row.value) - 1)})},
  json: {name: 'JSON', read: () => ({})},
  sqlite: {name: 'SQLite database', read: (form) => ({query: form.query.value.trim()})},
};
const kindName = (type) => SOURCE_KINDS[type]?.name ?? type;
// The data files the readers take, [{extension, type}], as the native side lists them.
let sourceKinds = [];

// The dialog's filters: every data file together, then each kind of source.
function sourceFilters() {
  const of = (type) => sourceKinds.filter((kind) => kind.type === type).map((kind) => kind.extension);
  return [{name: 'Data files', extensions: sourceKinds.map((kind) => kind.extension)},
          ...Object.entries(SOURCE_KINDS).map(([type, {name}]) => ({name, extensions: of(type)}))
            .filter((filter) => filter.extensions.length > 0)];
}

// What a job without data-merge settings starts from.
const EMPTY_VDP = {source: null, fields: [], counters: [], barcodes: [], placeholder_syntax: {type: 'preset', preset: 'AtAt'}};

const FORMATTERS = {
  none: () => ({type: 'none'}),
  number: () => ({type: 'number', decimals: 0, thousand_sep: null}),
  pad_zero: () => ({type: 'pad_zero', width: 4}),
  prefix_suffix: () => ({type: 'prefix_suffix', prefix: '', suffix: ''}),
  date: () => ({type: 'date', input_format: '%Y-%m-%d', output_format: '%d.%m.%Y'}),
};

const newOverlay = (name = '') => ({
  kind: 'overlay', name, cell_index: null, rect_pt: {x: mm(10), y: mm(10), w: mm(60), h: mm(10)},
  font: {family: 'Helvetica', size_pt: 10, weight: 400, italic: false, color_cmyk: [0, 0, 0, 100]},
  rotation_deg: 0, align: ['Left', 'Top'], formatter: FORMATTERS.none(), rotate_with_cell: false,
});

const overlay = (record) => record.kind === 'overlay';
const formatted = (type) => (record) => overlay(record) && record.formatter.type === type;

// The cells of the step-and-repeat plan of the job on screen that a field or barcode in
// every cell is written for; none while the job is not planned as a step and repeat.
let origins = [];
const inEveryCell = (record) => Boolean(record.every_cell);
const onOneCell = (record) => !record.every_cell;
const EVERY_CELL = ['every_cell', 'Place in every cell', {toggle: (on, record) => placedInEveryCell(record, on, origins)},
                    (record) => repeatable(origins) || inEveryCell(record)];
const CELL = ['cell_index', 'Cell', 'cell', onOneCell];
// A place on the sheet, or on each cell's trim for a record in every cell.
const rectRows = (shownWhen = () => true) => [
  ['rect_pt.x', 'x (mm)', 'mm', (record) => shownWhen(record) && onOneCell(record)],
  ['rect_pt.y', 'y (mm)', 'mm', (record) => shownWhen(record) && onOneCell(record)],
  ['rect_pt.x', 'x on the cell (mm)', 'mm', (record) => shownWhen(record) && inEveryCell(record)],
  ['rect_pt.y', 'y on the cell (mm)', 'mm', (record) => shownWhen(record) && inEveryCell(record)],
  ['rect_pt.w', 'Width (mm)', 'mm', shownWhen],
  ['rect_pt.h', 'Height (mm)', 'mm', shownWhen],
];

const FIELD_ROWS = [
  ['kind', 'Shown as', {options: [['overlay', 'Text on the page'], ['in_pdf_marker', 'Marker in the page']], whole: true,
                        make: (kind, record) => (kind === 'overlay' ? newOverlay(record.name) : {kind, name: record.name})}],
  ['name', 'Column, or counter:name', 'text'],
  [...EVERY_CELL.slice(0, 3), (record) => overlay(record) && EVERY_CELL[3](record)],
  [...CELL.slice(0, 3), (record) => overlay(record) && CELL[3](record)],
  ...rectRows(overlay),
  ['font.family', 'Font', 'text', overlay],
  ['font.size_pt', 'Size (pt)', 'number', overlay],
  ['font.weight', 'Weight', {options: [['400', 'Regular'], ['700', 'Bold']], make: Number}, overlay],
  ['font.italic', 'Italic', 'bool', overlay],
  ['font.color_cmyk', 'Colour (CMYK %)', 'cmyk', overlay],
  ['align.0', 'Across', [['Left', 'Left'], ['Center', 'Centre'], ['Right', 'Right']], overlay],
  ['align.1', 'Down', [['Top', 'Top'], ['Middle', 'Middle'], ['Bottom', 'Bottom']], overlay],
  ['rotation_deg', 'Rotation (°)', 'angle', overlay],
  ['formatter', 'Format', {options: [['none', 'As it is'], ['number', 'Number'], ['pad_zero', 'Leading zeros'],
                                     ['prefix_suffix', 'Prefix and suffix'], ['date', 'Date']],
                           make: (type) => FORMATTERS[type]()}, overlay],
  ['formatter.decimals', 'Decimals', 'count', formatted('number')],
  ['formatter.thousand_sep', 'Thousands separator', 'optionalText', formatted('number')],
  ['formatter.width', 'Digits', 'count', formatted('pad_zero')],
  ['formatter.prefix', 'Prefix', 'text', formatted('prefix_suffix')],
  ['formatter.suffix', 'Suffix', 'text', formatted('prefix_suffix')],
  ['formatter.input_format', 'Read as', 'text', formatted('date')],
  ['formatter.output_format', 'Print as', 'text', formatted('date')],
  ['rotate_with_cell', 'Turns with its cell', 'bool', overlay],
];

const COUNTER_ROWS = [
  ['name', 'Name', 'text'], ['start', 'Start', 'signed'], ['step', 'Step', 'signed'],
  ['leading_zeros', 'Leading zeros', 'count'], ['prefix', 'Prefix', 'text'], ['suffix', 'Suffix', 'text'],
  ['blacklist', 'Numbers to skip', 'numbers'],
];

// Made once the page is bound, when the symbologies have been served.
const barcodeRows = () => [
  ['name', 'Name', 'text'], ['symbology', 'Kind', choices('BarcodeSymbology')],
  ['data_source_field', 'Data from column', 'text'],
  EVERY_CELL, CELL, ...rectRows(), ['quiet_zone_pt', 'Quiet zone (mm)', 'mm'],
  ['error_correction', 'Error correction', 'optionalText'],
];

// A name not yet used in `list`: "serial1", "serial2", …
function unusedName(list, stem) {
  const names = new Set(list.map((record) => record.name));
  let number = list.length + 1;
  while (names.has(`${stem}${number}`)) ++number;
  return `${stem}${number}`;
}

// The kind of source a file's extension names; `chosen` for a name no reader knows.
function kindOf(path, chosen) {
  const name = path.split('/').pop();
  const extension = name.includes('.') ? name.split('.').pop().toLowerCase() : '';
  return sourceKinds.find((kind) => kind.extension === extension)?.type ?? chosen;
}

function sourceText(source) {
  if (!source) return 'No data source attached.';
  const header = source.has_header ? ', first row names the columns' : '';
  const sheet = source.sheet ? `, sheet “${source.sheet}”` : (source.type === 'xlsx' ? ', its first sheet' : '');
  return `Data from ${source.stored_path} (${kindName(source.type)}${header}${sheet}).`;
}

export function mountVdp(root) {
  const sourceForm = root.querySelector('form.source');
  const {elements} = sourceForm;
  const current = root.querySelector('.current');
  const status = root.querySelector('.status');
  const planCheck = root.querySelector('.plan-check');
  const syntax = root.querySelector('select[name=placeholder_syntax]');
  const previewForm = root.querySelector('form.record');
  const picture = root.querySelector('.record-preview img');
  const previewStatus = root.querySelector('.record-preview .status');
  const kindsLoaded = commands.vdpSourceKinds().then((kinds) => {
    sourceKinds = kinds;
    const chosen = elements.type.value;
    fillKinds();
    elements.type.value = chosen;
    showSourceKind();
  }, (error) => report(status, String(error), true));

  const vdpOf = (job) => job.vdp ?? EMPTY_VDP;
  // The fields and barcodes are shown with the records in every cell gathered up, and
  // written back with them spread over the cells.
  const patchVdp = (key) => (next, job) => ({vdp: {...vdpOf(job), [key]: expand(next, origins)}});
  const readVdp = (key) => (job) => collapse(vdpOf(job)[key], origins);

  // The settings that only some kinds of source have.
  function showSourceKind() {
    for (const label of sourceForm.querySelectorAll('[data-sources]')) {
      label.hidden = !label.dataset.sources.split(' ').includes(elements.type.value);
    }
  }

  // The source the form describes, by its kind; a kind the page has no form for is refused.
  function source() {
    const stored_path = elements.source_path.value.trim();
    const kind = SOURCE_KINDS[elements.type.value];
    if (!kind) throw new Error(`This page cannot attach a data source of kind “${elements.type.value}”.`);
    return {type: elements.type.value, stored_path, ...kind.read(elements)};
  }

  // The choices of kind: those the program serves, in its order.
  function fillKinds() {
    const types = [...new Set(sourceKinds.map((kind) => kind.type))];
    const label = (type) => SOURCE_KINDS[type]?.label ?? kindName(type);
    elements.type.replaceChildren(...types.map((type) => new Option(label(type), type)));
  }

  // The form shows the source of a job that comes in (new or opened).
  let shownJob = null;
  function fillSource(attached) {
    sourceForm.reset();
    if (attached) {
      elements.source_path.value = attached.stored_path;
      elements.type.value = attached.type;
      elements.has_header.checked = Boolean(attached.has_header);
      elements.delimiter.value = attached.delimiter ?? ',';
      elements.sheet.value = attached.sheet ?? '';
      elements.header_row.value = String((attached.header_row ?? 0) + 1);
      elements.query.value = attached.query ?? '';
    }
    showSourceKind();
  }

  elements.source_path.addEventListener('change', () => {
    elements.type.value = kindOf(elements.source_path.value.trim(), elements.type.value);
    showSourceKind();
  });
  elements.type.addEventListener('change', showSourceKind);
  elements.choose_source.addEventListener('click', async () => {
    try {
      await kindsLoaded;
      const path = await dialogs.open({title: 'Data source', filters: sourceFilters()});
      if (!path) return;
      elements.source_path.value = path;
      elements.type.value = kindOf(path, elements.type.value);
      showSourceKind();
    } catch (error) {
      report(status, String(error), true);
    }
  });
  sourceForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (!elements.source_path.value.trim()) return;
    report(status, 'Attaching…');
    try {
      await attachSource(source());
      report(status, '');
    } catch (error) {
      report(status, String(error), true);
    }
  });

  syntax.addEventListener('change', () => {
    const placeholder_syntax = {type: 'preset', preset: syntax.value};
    applyPatch((job) => ({vdp: {...vdpOf(job), placeholder_syntax}}), status);
  });

  const drawFields = bindList(root.querySelector('.vdp-fields'), {
    path: 'vdp.fields', fields: FIELD_ROWS, what: 'field', status, patchFor: patchVdp('fields'),
    read: readVdp('fields'), fresh: () => newOverlay(),
  });
  bindList(root.querySelector('.counters'), {
    path: 'vdp.counters', fields: COUNTER_ROWS, what: 'counter', status, patchFor: patchVdp('counters'),
    fresh: (list) => ({name: unusedName(list, 'serial'), start: 1, step: 1, leading_zeros: 0, prefix: '', suffix: '',
                       blacklist: [], cut_stack_aware: false}),
  });
  const drawBarcodes = bindList(root.querySelector('.barcodes'), {
    path: 'vdp.barcodes', fields: barcodeRows(), what: 'barcode', status, patchFor: patchVdp('barcodes'),
    read: readVdp('barcodes'),
    fresh: (list) => ({name: unusedName(list, 'barcode'), symbology: 'Qr', data_source_field: '', cell_index: null,
                       rect_pt: {x: mm(10), y: mm(10), w: mm(20), h: mm(20)}, quiet_zone_pt: mm(1),
                       error_correction: null, rotation_deg: 0}),
  });

  // A new plan of the job moves the records in every cell onto its cells: those written
  // for the cells of the plan before are written again for the cells of this one.
  let plannedJob = null;
  onPlan((job, plan, failure) => {
    // The plan merges every record as the export does: what would stop the export (a
    // character the font lacks, a line break in a cell) is said here before it.
    report(planCheck, job.vdp?.source && failure ? `The export would stop: ${failure}` : '', true);
    if (!plan) return;
    const next = kindRow(job.imposition.kind.type)?.records_per_cell ? cellOrigins(plan) : [];
    const before = job.id === plannedJob ? origins : [];
    plannedJob = job.id;
    origins = next;
    const moved = (list) => expand(collapse(list, before), next);
    const vdp = job.vdp;
    if (vdp && repeatable(before) && repeatable(next) && JSON.stringify(before) !== JSON.stringify(next) &&
        ['fields', 'barcodes'].some((key) => JSON.stringify(moved(vdp[key])) !== JSON.stringify(vdp[key]))) {
      applyPatch((now) => ({vdp: {...vdpOf(now), fields: moved(vdpOf(now).fields),
                                  barcodes: moved(vdpOf(now).barcodes)}}), status);
    }
    drawFields();
    drawBarcodes();
  });

  // A newer record preview cancels the one before it; only the latest one's answer is shown.
  let latestPreview = 0;
  previewForm.addEventListener('submit', async (event) => {
    event.preventDefault();
    const record = Number(previewForm.elements.row.value);
    if (!previewForm.checkValidity() || !currentJob()) return;
    const request = ++latestPreview;
    report(previewStatus, 'Rendering…');
    try {
      const shown = await commands.vdpPreviewRow(currentJob().id, record - 1);
      if (request !== latestPreview) return;
      picture.addEventListener('load', () => {
        picture.hidden = false;
        report(previewStatus, '');
      }, {once: true});
      picture.alt = `Record ${record} on the sheet that prints it`;
      picture.src = fileUrl(shown.png_path);
    } catch (error) {
      if (request !== latestPreview) return;
      picture.hidden = true;
      report(previewStatus, String(error), true);
    }
  });

  onJobChange((job) => {
    const vdp = vdpOf(job);
    current.textContent = sourceText(vdp.source);
    const {placeholder_syntax: chosen} = vdp;
    const own = syntax.querySelector('option[value=Custom]');
    if (chosen.type === 'custom') {
      own.hidden = false;
      own.textContent = `Own: ${chosen.left}name${chosen.right}`;
      syntax.value = 'Custom';
    } else {
      own.hidden = true;
      syntax.value = chosen.preset;
    }
    if (job.id !== shownJob) {
      shownJob = job.id;
      fillSource(vdp.source);
    }
  });
  showSourceKind();
}

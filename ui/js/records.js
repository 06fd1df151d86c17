// Lists of records in the job (colour bars, marks placed by hand, data-merge fields,
// counters, barcodes): one row of controls per record, described by a table of
// [key, label, kind, shownWhen]. A key may be dotted ("rect_pt.x", "align.0"); `kind` is
// a name of KINDS, a list of [value, label] options, or {options, make} for a select
// whose choice is a record of its own (made by `make(value)`, shown by its "type").
// {options, make, whole: true} replaces the whole record by `make(value, record)`.
// Every edit replaces the whole list.
import {applyPatch, fillSelect, mm, mmText, patchAt, report, valueAt} from './fields.js';
import {currentJob, onJobChange} from './job.js';

const LIST = '\\s*(-?\\d+(\\.\\d+)?\\s*(,\\s*-?\\d+(\\.\\d+)?\\s*)*)?';
const listText = (values) => values.join(', ');
const listValues = (text) => text.split(',').map((part) => part.trim()).filter(Boolean).map(Number);

// How each kind of value is shown in its control and read back from it.
const KINDS = {
  mm: {attrs: {type: 'number', min: 0, step: 'any', required: true}, show: mmText, take: (text) => mm(Number(text))},
  number: {attrs: {type: 'number', min: 0, step: 'any', required: true}, show: String, take: Number},
  count: {attrs: {type: 'number', min: 0, step: 1, required: true}, show: String, take: Number},
  signed: {attrs: {type: 'number', step: 1, required: true}, show: String, take: Number},
  angle: {attrs: {type: 'number', step: 'any', required: true}, show: String, take: Number},
  text: {attrs: {type: 'text'}, show: (value) => value ?? '', take: (text) => text},
  optionalText: {attrs: {type: 'text', placeholder: 'none'}, show: (value) => value ?? '', take: (text) => text.trim() || null},
  cell: {attrs: {type: 'number', min: 0, step: 1, placeholder: 'every cell'}, show: (value) => (value == null ? '' : String(value)),
         take: (text) => (text.trim() === '' ? null : Number(text))},
  numbers: {attrs: {type: 'text', pattern: LIST, placeholder: 'none'}, show: listText, take: listValues},
  cmyk: {attrs: {type: 'text', pattern: LIST, placeholder: 'c, m, y, k'}, show: listText,
         take: (text) => [...listValues(text), 0, 0, 0, 0].slice(0, 4)},
};

export function control(tag, props, options) {
  const element = document.createElement(tag);
  Object.assign(element, props);
  if (options) fillSelect(element, options);
  return element;
}

export function labelled(text, field) {
  const label = document.createElement('label');
  label.append(text, field);
  return label;
}

// `record` with the value at the dotted `path` replaced, sharing nothing it changed.
function withValue(record, path, value) {
  const [key, ...rest] = path.split('.');
  const copy = Array.isArray(record) ? [...record] : {...record};
  copy[key] = rest.length ? withValue(record[key] ?? {}, rest.join('.'), value) : value;
  return copy;
}

function fieldFor(record, key, kind) {
  const value = valueAt(record, key);
  if (kind === 'bool') return control('input', {type: 'checkbox', name: key, checked: Boolean(value)});
  if (Array.isArray(kind) || kind.options) {
    const select = control('select', {name: key}, Array.isArray(kind) ? kind : kind.options);
    if (kind.options) select.value = typeof value === 'object' ? value.type : String(value);
    else select.value = typeof value === 'object' ? Object.keys(value)[0] : value;
    return select;
  }
  const field = control('input', {name: key, ...KINDS[kind].attrs});
  field.value = KINDS[kind].show(value);
  return field;
}

// The value in the record's JSON form of one changed control.
function fieldValue(field, kind, record) {
  if (kind === 'bool') return field.checked;
  if (kind.options) return kind.make(field.value, record);
  if (Array.isArray(kind)) return field.value;
  return KINDS[kind].take(field.value);
}

function recordRow(record, index, fields, what) {
  const item = document.createElement('li');
  item.className = 'row';
  item.dataset.index = index;
  for (const [key, text, kind, shownWhen] of fields) {
    if (shownWhen && !shownWhen(record)) continue;
    const label = labelled(text, fieldFor(record, key, kind));
    if (kind === 'bool') label.className = 'check';
    item.append(label);
  }
  item.append(control('button', {type: 'button', className: 'secondary', textContent: 'Remove', value: index,
                                 ariaLabel: `Remove ${what} ${index + 1}`}));
  return item;
}

// Binds the list under `path` of the job to the `ul` and the add button inside `root`;
// `fresh(list)` is the record the button adds, `patchFor(list)` the merge patch that
// stores a changed list.
export function bindList(root, {path, fields, what, fresh, status, patchFor = (next) => patchAt(path, next)}) {
  const list = root.querySelector('ul');
  const records = () => valueAt(currentJob(), path) ?? [];
  const send = (next) => applyPatch(patchFor(next), status);
  const kinds = new Map(fields.map(([key, , kind]) => [key, kind]));

  root.querySelector('button[name^="add_"]').addEventListener('click', () => send([...records(), fresh(records())]));
  list.addEventListener('click', (event) => {
    if (event.target.tagName !== 'BUTTON') return;
    const index = Number(event.target.value);
    send(records().filter((_, at) => at !== index));
  });
  list.addEventListener('change', (event) => {
    event.stopPropagation();
    const field = event.target;
    if (!field.checkValidity()) {
      report(status, field.validationMessage, true);
      return;
    }
    const index = Number(field.closest('li').dataset.index);
    const kind = kinds.get(field.name);
    send(records().map((record, at) => {
      if (at !== index) return record;
      const value = fieldValue(field, kind, record);
      return kind.whole ? value : withValue(record, field.name, value);
    }));
  });
  onJobChange((job) => {
    list.replaceChildren(...(valueAt(job, path) ?? []).map((record, index) => recordRow(record, index, fields, what)));
  });
}

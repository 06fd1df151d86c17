// Lists of records in the job (colour bars, marks placed by hand, data-merge fields,
// counters, barcodes): one row of controls per record, described by a table of
// [key, label, kind, shownWhen]. A key may be dotted ("rect_pt.x", "align.0"); `kind` is
// a name of KINDS, a list of [value, label] options, or {options, make} for a select
// whose choice is a record of its own (made by `make(value)`, shown by its "type").
// {options, make, whole: true} replaces the whole record by `make(value, record)`, and
// {toggle: make} is a checkbox that replaces it by `make(checked, record)`.
// Every edit replaces the whole list.
import {fillSelect, mm, mmText, patchAt, report, valueAt} from './fields.js';
import {currentJob, onJobChange, patchJobWith} from './job.js';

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
  if (kind === 'bool' || kind.toggle) return control('input', {type: 'checkbox', name: key, checked: Boolean(value)});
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

// The value in the record's JSON form of a control that held `taken` ({value, checked}).
function fieldValue(taken, kind, record) {
  if (kind === 'bool') return taken.checked;
  if (kind.toggle) return kind.toggle(taken.checked, record);
  if (kind.options) return kind.make(taken.value, record);
  if (Array.isArray(kind)) return taken.value;
  return KINDS[kind].take(taken.value);
}

function recordRow(record, index, fields, what) {
  const item = document.createElement('li');
  item.className = 'row';
  item.dataset.index = index;
  for (const [key, text, kind, shownWhen] of fields) {
    if (shownWhen && !shownWhen(record)) continue;
    const label = labelled(text, fieldFor(record, key, kind));
    if (kind === 'bool' || kind.toggle) label.className = 'check';
    item.append(label);
  }
  item.append(control('button', {type: 'button', className: 'secondary', textContent: 'Remove', value: index,
                                 ariaLabel: `Remove ${what} ${index + 1}`}));
  return item;
}

// Binds the list under `path` of the job to the `ul` and the add button inside `root`;
// `fresh(list)` is the record the button adds, `patchFor(list, job)` the merge patch that
// stores a changed list in `job`, `read(job)` the list the rows show (the one at `path`).
// Returns the function that draws the rows again.
// Each edit is a change of the list, shown at once and sent after the edits before it,
// applied to the list as they left it: an edit made before the reply to the last one
// keeps that one. A reply is drawn with the changes still waiting for theirs on top.
export function bindList(root, {path, fields, what, fresh, status, patchFor = (next) => patchAt(path, next),
                                read = (job) => valueAt(job, path) ?? []}) {
  const list = root.querySelector('ul');
  const kinds = new Map(fields.map(([key, , kind]) => [key, kind]));
  const recordsOf = read;
  // Changes (records → records) sent and not yet answered, oldest first.
  const waiting = [];
  const shown = () => waiting.reduce((records, change) => change(records), recordsOf(currentJob()));
  const draw = () => list.replaceChildren(...shown().map((record, index) => recordRow(record, index, fields, what)));

  // `redraw`: the change alters the rows, not just the value a control already shows.
  async function send(change, redraw) {
    waiting.push(change);
    if (redraw) draw();
    try {
      const answered = () => waiting.splice(waiting.indexOf(change), 1);
      await patchJobWith((job) => patchFor(change(recordsOf(job)), job), answered);
      report(status, '');
    } catch (error) {
      report(status, String(error), true);
      draw();
    }
  }

  root.querySelector('button[name^="add_"]').addEventListener('click', () => {
    const record = fresh(shown());
    send((records) => [...records, record], true);
  });
  list.addEventListener('click', (event) => {
    if (event.target.tagName !== 'BUTTON') return;
    const index = Number(event.target.value);
    send((records) => records.filter((_, at) => at !== index), true);
  });
  list.addEventListener('change', (event) => {
    event.stopPropagation();
    const field = event.target;
    if (!field.checkValidity()) {
      report(status, field.validationMessage, true);
      return;
    }
    const index = Number(field.closest('li').dataset.index);
    const {name} = field;
    const kind = kinds.get(name);
    const taken = {value: field.value, checked: field.checked};
    const edited = (record) => {
      const value = fieldValue(taken, kind, record);
      return kind.whole || kind.toggle ? value : withValue(record, name, value);
    };
    // A choice that makes a record of its own may change which controls its row shows.
    send((records) => records.map((record, at) => (at === index ? edited(record) : record)),
         Boolean(kind.options || kind.toggle));
  });
  onJobChange(draw);
  return draw;
}

// Form controls bound to places in the job's JSON form. A control names its place in
// `data-path` (dotted keys, "margins.top"); a change sends a merge patch of that one value
// and every new job sets the control again.
//   data-unit="mm"        the job holds points, the control shows millimetres
//   data-optional         a blank control removes the value (the job then reads none)
//   type=checkbox         a boolean
//   type=number           a number; anything else is text
// A checkbox with `data-toggle` adds or removes a whole optional group: checked sends the
// group's default (from `defaults`), unchecked removes it. An element with `data-when`
// is shown only while the group at that path exists.
import {onJobChange, patchJob, patchJobWith} from './job.js';

export const POINTS_PER_MM = 72 / 25.4;

// Points for millimetres.
export const mm = (value) => value * POINTS_PER_MM;

export function valueAt(value, path) {
  return path.split('.').reduce((node, key) => (node == null ? undefined : node[key]), value);
}

// The merge patch that sets `path` to `value`.
export function patchAt(path, value) {
  return path.split('.').reduceRight((inner, key) => ({[key]: inner}), value);
}

// Millimetres shown for points, rounded to a hundredth so that 3 mm reads back as 3.
export function mmText(points) {
  return String(Math.round((points / POINTS_PER_MM) * 100) / 100);
}

function shown(control, value) {
  if (control.type === 'checkbox') {
    control.checked = Boolean(value);
  } else if (value == null) {
    control.value = '';
  } else if (control.dataset.unit === 'mm') {
    control.value = mmText(value);
  } else if (control.tagName === 'SELECT' && typeof value === 'object') {
    control.value = Object.keys(value)[0];
  } else {
    control.value = String(value);
  }
}

// The control's value in the job's JSON form, or undefined when it holds none that fits.
function taken(control) {
  if (control.type === 'checkbox') return control.checked;
  const text = control.value.trim();
  if (text === '') return 'optional' in control.dataset ? null : undefined;
  if (control.type !== 'number') return text;
  const number = Number(text);
  if (!Number.isFinite(number)) return undefined;
  return control.dataset.unit === 'mm' ? number * POINTS_PER_MM : number;
}

// Shows `text` in a status line, marked as an error when `failed`.
export function report(status, text, failed = false) {
  status.textContent = text;
  status.classList.toggle('error', failed);
}

// Sends `patch`, or the patch the function `patch(job)` makes from the job as the edits
// before it left it; reports an edit's failure in `status`, in the command's own words,
// and clears it on success.
export async function applyPatch(patch, status) {
  try {
    await (typeof patch === 'function' ? patchJobWith(patch) : patchJob(patch));
    report(status, '');
    return true;
  } catch (error) {
    report(status, String(error), true);
    return false;
  }
}

export function bindFields(form, status, defaults = {}) {
  form.addEventListener('submit', (event) => event.preventDefault());
  form.addEventListener('change', (event) => {
    const control = event.target;
    const {path, toggle} = control.dataset;
    if (toggle) {
      applyPatch(patchAt(toggle, control.checked ? structuredClone(defaults[toggle]) : null), status);
      return;
    }
    if (!path) return;
    if (!control.checkValidity()) {
      report(status, control.validationMessage, true);
      return;
    }
    const value = taken(control);
    if (value !== undefined) applyPatch(patchAt(path, value), status);
  });

  onJobChange((job) => {
    for (const control of form.querySelectorAll('[data-path]')) {
      if (control !== document.activeElement || control.type === 'checkbox' || control.tagName === 'SELECT') {
        shown(control, valueAt(job, control.dataset.path));
      }
    }
    for (const control of form.querySelectorAll('[data-toggle]')) {
      control.checked = valueAt(job, control.dataset.toggle) != null;
    }
    for (const element of form.querySelectorAll('[data-when]')) {
      element.hidden = valueAt(job, element.dataset.when) == null;
    }
  });
}

export function fillSelect(select, entries) {
  const chosen = select.value;
  select.replaceChildren(...entries.map(([value, label]) => new Option(label, value)));
  if (entries.some(([value]) => String(value) === chosen)) select.value = chosen;
}

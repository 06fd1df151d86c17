// Undo: the Undo button and Ctrl+Z (outside text fields, which keep their own undo of
// typing) take back the last edit of the job, and the status line says what came back.
import {report} from './fields.js';
import {onUndoChange, undoLastEdit} from './job.js';

// What each key of the job's JSON form is to the user.
const WHAT = {
  name: 'the job name', sheet: 'the sheet', orientation: 'the orientation',
  margins: 'the margins', gutter: 'the gutters', bleed: 'the bleed', duplex: 'the sides', duplex_picked: 'the sides',
  binding: 'the binding', cover: 'the cover', creep: 'the creep', binding_axis: 'the spine',
  reading_direction: 'the reading direction', gripper_anchor: 'where the layout sits', half_form: 'the half-form sheet',
  imposition: 'the imposition',
  master_front: 'the cells and marks', master_back: 'the back', back_is_derived: 'the back', inputs: 'the files',
  vdp: 'the data merge', target_sheets: 'the sheets to fill', printer_profile: 'the printer', color: 'the colour',
};

// How many things the status line names before it counts the rest.
const NAMED = 3;

// In the order of the screens: "the sheet", "the sheet and the bleed", "the sheet, the
// margins, the bleed and 4 more".
function listed(keys) {
  const order = Object.keys(WHAT);
  const sorted = [...keys].sort((a, b) => order.indexOf(a) - order.indexOf(b));
  const words = [...new Set(sorted.map((key) => WHAT[key] ?? key))];
  if (words.length > NAMED + 1) return `${words.slice(0, NAMED).join(', ')} and ${words.length - NAMED} more`;
  return words.length < 2 ? words.join('') : `${words.slice(0, -1).join(', ')} and ${words.at(-1)}`;
}

const TEXT_TYPES = new Set(['text', 'search', 'number', 'email', 'url', 'tel', 'password']);

const takesText = (element) => element.isContentEditable || element.tagName === 'TEXTAREA' ||
    (element.tagName === 'INPUT' && TEXT_TYPES.has(element.type));

export function mountUndo(button, status) {
  let available = false;

  async function undo() {
    // The line then says so, rather than keep telling of the last edit taken back.
    if (!available) {
      report(status, 'Nothing left to undo.');
      return;
    }
    try {
      const keys = await undoLastEdit();
      // "id": the job made or opened last has given way to the one before it.
      if (keys.includes('id')) report(status, 'Back to the job before the last one made or opened.');
      else if (keys.length > 0) report(status, `Undone: ${listed(keys)}.`);
    } catch (error) {
      report(status, String(error), true);
    }
  }

  // aria-disabled rather than disabled, so that the button keeps the keyboard when the
  // last edit has been taken back.
  onUndoChange((can) => {
    available = can;
    button.setAttribute('aria-disabled', String(!can));
  });
  button.addEventListener('click', undo);
  document.addEventListener('keydown', (event) => {
    if (event.key.toLowerCase() !== 'z' || !(event.ctrlKey || event.metaKey) || event.shiftKey || event.altKey) return;
    if (takesText(event.target) || document.querySelector('dialog[open]')) return;
    event.preventDefault();
    undo();
  });
}

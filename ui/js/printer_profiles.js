// The user's printers, each with the duplex shift measured for it, and the default among
// them; the duplex calibration sheet with which the shift is measured; and the choice of
// the job's printer.
import {commands, dialogs, newUlid} from './bridge.js';
import {applyPatch, fillSelect, mm, mmText, report} from './fields.js';
import {currentJob, onJobChange} from './job.js';
import {SHEETS, librarySheet} from './sheets.js';

// The store as last read: {profiles, default_id}.
let store = {profiles: [], default_id: null};
const listeners = new Set();

function publish(next) {
  store = next;
  for (const listener of listeners) listener(store);
}

function onStoreChange(listener) {
  listeners.add(listener);
  listener(store);
}

// Reads the store again; the text of a failure.
async function reload() {
  try {
    publish(await commands.printerProfileList());
    return null;
  } catch (error) {
    return String(error);
  }
}

function field(label, name, value, type = 'text') {
  const wrap = document.createElement('label');
  const input = Object.assign(document.createElement('input'), {name, type, value, required: type === 'number'});
  if (type === 'number') input.step = 'any';
  wrap.append(label, input);
  return wrap;
}

function profileItem(profile) {
  const item = document.createElement('li');
  item.className = 'row';
  item.dataset.id = profile.id;
  const remove = Object.assign(document.createElement('button'), {type: 'button', name: 'delete', textContent: 'Delete',
                                                                 className: 'secondary'});
  item.append(field('Name', 'name', ''), field('Shift x (mm)', 'shift_x', '', 'number'),
              field('Shift y (mm)', 'shift_y', '', 'number'), field('Notes', 'notes', ''), remove);
  return item;
}

// Sets an item's fields to the stored profile, all but the one being typed in.
function showProfile(item, profile) {
  const values = {name: profile.name, shift_x: mmText(profile.duplex_shift_x_pt),
                  shift_y: mmText(profile.duplex_shift_y_pt), notes: profile.notes};
  for (const [name, value] of Object.entries(values)) {
    const input = item.querySelector(`[name=${name}]`);
    if (input !== document.activeElement) input.value = value;
  }
  item.querySelector('[name=delete]').setAttribute('aria-label', `Delete ${profile.name || 'this printer'}`);
}

// The profile an item's fields describe.
function itemProfile(item) {
  const value = (name) => item.querySelector(`[name=${name}]`).value;
  return {id: item.dataset.id, name: value('name'), duplex_shift_x_pt: mm(Number(value('shift_x'))),
          duplex_shift_y_pt: mm(Number(value('shift_y'))), notes: value('notes')};
}

const defaultLabel = ({profiles, default_id}) => {
  if (default_id == null) return 'none';
  return profiles.find((profile) => profile.id === default_id)?.name ?? 'A printer that is no longer there';
};

function mountCalibration(root) {
  const {elements} = root;
  const status = root.querySelector('.status');
  fillSelect(elements.calibration_sheet, [...SHEETS.map((sheet) => [sheet.name, sheet.name]), ['custom', 'Custom size']]);

  function showSheet(sheet) {
    elements.calibration_sheet.value = librarySheet(sheet)?.name ?? 'custom';
    elements.calibration_w.value = mmText(sheet.width_pt);
    elements.calibration_h.value = mmText(sheet.height_pt);
  }

  // The calibration sheet starts at the job's sheet size.
  onJobChange((job) => { if (!root.contains(document.activeElement)) showSheet(job.sheet); });
  elements.calibration_sheet.addEventListener('change', () => {
    const sheet = SHEETS.find((entry) => entry.name === elements.calibration_sheet.value);
    if (sheet) showSheet(sheet);
  });
  for (const name of ['calibration_w', 'calibration_h']) {
    elements[name].addEventListener('change', () => { elements.calibration_sheet.value = 'custom'; });
  }

  elements.choose_calibration.addEventListener('click', async () => {
    try {
      const path = await dialogs.save({title: 'Write the calibration sheet to',
                                       filters: [{name: 'PDF documents', extensions: ['pdf']}],
                                       defaultPath: elements.calibration_path.value.trim() || 'duplex calibration.pdf'});
      if (path) elements.calibration_path.value = path;
    } catch (error) {
      report(status, String(error), true);
    }
  });

  root.addEventListener('submit', async (event) => {
    event.preventDefault();
    const path = elements.calibration_path.value.trim();
    elements.write_calibration.disabled = true;
    report(status, 'Writing…');
    try {
      const written = await commands.duplexCalibrationExport(mm(Number(elements.calibration_w.value)),
                                                             mm(Number(elements.calibration_h.value)), path);
      report(status, `Calibration sheet written to ${written}.`);
    } catch (error) {
      report(status, String(error), true);
    } finally {
      elements.write_calibration.disabled = false;
    }
  });
}

export function mountPrinterProfiles(root) {
  const list = root.querySelector('ul.profiles');
  const status = root.querySelector('.profiles-status');
  const chosen = root.querySelector('select[name=default_profile]');

  // Runs a change of the store and reads it again; the store's own text on failure. Changes
  // run one after another, each with the fields as they were when it was made: otherwise
  // the reply of an earlier change could reach the store, or the fields, after a later one.
  let changes = Promise.resolve();
  function change(run) {
    changes = changes.then(async () => {
      try {
        await run();
      } catch (error) {
        report(status, String(error), true);
        return;
      }
      const failed = await reload();
      report(status, failed ?? '', failed != null);
    });
  }

  // Items are kept and changed in place, so that a reply never takes a field from under
  // the user's typing; profiles keep their order, new ones come last.
  onStoreChange((next) => {
    const items = new Map([...list.children].map((item) => [item.dataset.id, item]));
    for (const [id, item] of items) {
      if (!next.profiles.some((profile) => profile.id === id)) item.remove();
    }
    for (const profile of next.profiles) {
      let item = items.get(profile.id);
      if (!item) list.append(item = profileItem(profile));
      showProfile(item, profile);
    }
    fillSelect(chosen, [['', 'None (no shift)'], ...next.profiles.map((profile) => [profile.id, profile.name || 'Unnamed printer'])]);
    chosen.value = next.default_id ?? '';
  });

  root.querySelector('button[name=add_profile]').addEventListener('click', () => {
    const profile = {id: newUlid(), name: `Printer ${store.profiles.length + 1}`, duplex_shift_x_pt: 0, duplex_shift_y_pt: 0,
                     notes: ''};
    change(() => commands.printerProfileSave(profile));
  });
  list.addEventListener('change', (event) => {
    const item = event.target.closest('li');
    if (!event.target.checkValidity()) {
      report(status, event.target.validationMessage, true);
      return;
    }
    const profile = itemProfile(item);
    change(() => commands.printerProfileSave(profile));
  });
  list.addEventListener('click', (event) => {
    const button = event.target.closest('button[name=delete]');
    if (button) {
      const {id} = button.closest('li').dataset;
      change(() => commands.printerProfileDelete(id));
    }
  });
  chosen.addEventListener('change', () => {
    const id = chosen.value || null;
    change(() => commands.printerProfileSetDefault(id));
  });

  mountCalibration(root.querySelector('form.calibration'));
  reload().then((failed) => { if (failed) report(status, failed, true); });
}

// The printer of the job: the default one, or one of the store's, pinned.
export function mountProfileChoice(select, status) {
  function show() {
    const job = currentJob();
    const entries = [['', `Default: ${defaultLabel(store)}`],
                     ...store.profiles.map((profile) => [profile.id, profile.name || 'Unnamed printer'])];
    const pinned = job?.printer_profile;
    // A pin the store no longer holds is shown as it is: exports refuse it until it is changed.
    if (pinned && !store.profiles.some((profile) => profile.id === pinned)) entries.push([pinned, 'A printer that is no longer there']);
    fillSelect(select, entries);
    select.value = pinned ?? '';
  }
  onStoreChange(show);
  onJobChange(show);
  select.addEventListener('change', () => applyPatch({printer_profile: select.value || null}, status));
}

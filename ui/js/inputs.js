// The input files of the job: chosen in the open dialog, typed as a path or dropped onto
// the window; each listed with a picture of its first page, its pages, sizes, detected
// trim and bleed and spot colours, its own page range, its place in the order and a
// button that removes it.
import {commands, dialogs, fileUrl, isMissingCommand, listen} from './bridge.js';
import {applyPatch, mmText, report} from './fields.js';
import {addInput, currentJob, onJobChange, removeInput} from './job.js';
import {kindRow} from './layout_kinds.js';

const INPUT_FILTERS = [
  {name: 'Documents and images', extensions: ['pdf', 'png', 'jpg', 'jpeg', 'tif', 'tiff', 'svg']},
  {name: 'PDF documents', extensions: ['pdf']},
];

const sizeText = ([w, h]) => `${mmText(w)} × ${mmText(h)} mm`;

function bleedText(bleed) {
  if (!bleed) return 'no bleed in the file';
  const sides = [bleed.top, bleed.right, bleed.bottom, bleed.left].map(mmText);
  return sides.every((side) => side === sides[0]) ? `${sides[0]} mm bleed` : `bleed ${sides.join(' / ')} mm (top/right/bottom/left)`;
}

// The page sizes of an input in words: one size, or how many differ.
function pageSizesText(input) {
  const sizes = new Set(input.page_sizes_pt.map(({w, h}) => sizeText([w, h])));
  if (sizes.size > 1) return `${sizes.size} page sizes`;
  return sizes.size === 1 ? [...sizes][0] : sizeText([input.page_size_pt.w, input.page_size_pt.h]);
}

function button(text, name, label, disabled = false) {
  const element = document.createElement('button');
  Object.assign(element, {type: 'button', textContent: text, name, disabled, className: 'secondary'});
  element.setAttribute('aria-label', label);
  return element;
}

function inputItem(input, index, count, perInput) {
  const item = document.createElement('li');
  item.dataset.id = input.id;
  const title = document.createElement('p');
  title.className = 'file-name';
  const pages = input.pages === 1 ? '1 page' : `${input.pages} pages`;
  title.textContent = `${input.filename} (${pages})`;

  const facts = document.createElement('p');
  facts.className = 'facts';
  facts.textContent = `${pageSizesText(input)}, ${bleedText(input.bleed_override)}` +
      (input.page_size_detected ? '' : ' (size not found in the file: A4 assumed)');
  // How a drawing prints: as vector artwork, or as a 300 dpi picture, text and all.
  const road = document.createElement('p');
  road.className = 'facts road';
  road.hidden = input.kind !== 'Svg';
  road.textContent = input.svg_embed === 'Rasterize300Dpi'
    ? 'Prints as a 300 dpi picture, its text too.' : 'Prints as vector artwork.';
  const boxes = document.createElement('p');
  boxes.className = 'facts boxes';
  const spots = document.createElement('p');
  spots.className = 'facts spots';
  spots.hidden = true;
  // Why the first page has no picture, when it cannot be drawn.
  const unseen = document.createElement('p');
  unseen.className = 'facts unseen';
  unseen.hidden = true;
  const thumb = Object.assign(document.createElement('img'), {className: 'thumb', alt: '', hidden: true});

  const range = document.createElement('label');
  range.className = 'inline';
  const field = Object.assign(document.createElement('input'), {name: 'page_range', type: 'text', value: input.page_range,
                                                                placeholder: 'as the job'});
  range.append('Pages', field);

  const tools = document.createElement('div');
  tools.className = 'tools';
  tools.append(range);
  if (perInput) {
    const convert = document.createElement('label');
    convert.className = 'check';
    convert.append(Object.assign(document.createElement('input'), {type: 'checkbox', name: 'color_convert',
                                                                   checked: input.color_convert}), 'Convert colours');
    tools.append(convert);
  }
  tools.append(button('↑', 'up', `Move ${input.filename} up`, index === 0),
               button('↓', 'down', `Move ${input.filename} down`, index === count - 1),
               button('Remove', 'remove', `Remove ${input.filename}`));
  const text = document.createElement('div');
  text.append(title, facts, road, boxes, unseen, spots, tools);
  const entry = document.createElement('div');
  entry.className = 'entry';
  entry.append(thumb, text);
  item.append(entry);
  return item;
}

export function mountInputs(root) {
  const form = root.querySelector('form.add');
  const {elements} = form;
  const list = root.querySelector('ol.files');
  const empty = root.querySelector('.empty');
  const status = root.querySelector('.status');
  const rangeForm = root.querySelector('form.job-range');
  // Page boxes, thumbnails and spot colours read once per input.
  const boxes = new Map();
  const thumbnails = new Map();
  const loaded = new Set();
  const spotColors = new Map();

  // Adds the files one after another, stopping at the first that cannot be added.
  async function add(paths) {
    elements.add.disabled = true;
    elements.browse.disabled = true;
    report(status, 'Adding…');
    try {
      for (const path of paths) await addInput(path);
      status.textContent = '';
      return true;
    } catch (error) {
      report(status, String(error), true);
      return false;
    } finally {
      elements.add.disabled = false;
      elements.browse.disabled = false;
    }
  }

  // Files dropped anywhere on the window are added as the dialog's are.
  listen('folvane:files-dropped', ({paths}) => {
    if (paths.length) add(paths);
  });

  elements.browse.addEventListener('click', async () => {
    try {
      const paths = await dialogs.open({title: 'Add files', multiple: true, filters: INPUT_FILTERS});
      if (paths) await add(paths);
    } catch (error) {
      report(status, String(error), true);
    }
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = elements.path.value.trim();
    if (text && await add([text])) elements.path.value = '';
  });

  // The inputs array is replaced whole by a patch: `change(inputs)` makes the new one from
  // the inputs as the edits queued before it left them, so that quick edits keep each other.
  const sendInputs = (change) => applyPatch((job) => ({inputs: change(job.inputs)}), status);
  const editInput = (id, change) =>
    sendInputs((inputs) => inputs.map((input) => (input.id === id ? {...input, ...change} : input)));

  // Swaps the input `id` with its neighbour `by` places on, when there is one.
  const moveInput = (id, by) => sendInputs((inputs) => {
    const at = inputs.findIndex((input) => input.id === id);
    const to = at + by;
    if (at < 0 || to < 0 || to >= inputs.length) return inputs;
    const moved = [...inputs];
    [moved[at], moved[to]] = [moved[to], moved[at]];
    return moved;
  });

  async function remove(id) {
    try {
      await removeInput(id);
      status.textContent = '';
    } catch (error) {
      report(status, String(error), true);
      return;
    }
    // A gang run keeps no lane of a file that is gone; its lanes are those the edits queued
    // since left, and a kind that one of them changed is kept as it is.
    if (!kindRow(currentJob().imposition.kind.type)?.lanes) return;
    applyPatch(({imposition: {kind}}) => (kindRow(kind.type)?.lanes
      ? {imposition: {kind: {...kind, lanes: kind.lanes.filter((lane) => lane.input !== id)}}}
      : {}), status);
  }

  list.addEventListener('click', (event) => {
    const target = event.target.closest('button');
    if (!target) return;
    const id = target.closest('li').dataset.id;
    if (target.name === 'remove') remove(id);
    else moveInput(id, target.name === 'up' ? -1 : 1);
  });

  list.addEventListener('change', (event) => {
    const id = event.target.closest('li').dataset.id;
    if (event.target.name === 'page_range') editInput(id, {page_range: event.target.value.trim()});
    if (event.target.name === 'color_convert') editInput(id, {color_convert: event.target.checked});
  });

  rangeForm.addEventListener('submit', (event) => event.preventDefault());
  rangeForm.addEventListener('change', (event) => {
    applyPatch({imposition: {page_range: event.target.value.trim() || 'all'}}, status);
  });

  // The first page's media and trim boxes, read in the background; a picture has none.
  async function showBoxes(item, input) {
    if (input.kind !== 'Pdf') {
      item.querySelector('.boxes').textContent = '';
      return;
    }
    if (!boxes.has(input.id)) boxes.set(input.id, commands.inputPageBoxes(input.id, 1));
    try {
      const {media_pt, trim_pt} = await boxes.get(input.id);
      item.querySelector('.boxes').textContent = `Page 1: trim ${sizeText(trim_pt)}, sheet of the file ${sizeText(media_pt)}`;
    } catch (error) {
      item.querySelector('.boxes').textContent = `Page 1: ${error}`;
    }
  }

  // The picture of the first page, shown once it has loaded; why not, when it cannot be drawn.
  async function showThumbnail(item, input) {
    if (!thumbnails.has(input.id)) thumbnails.set(input.id, commands.inputThumbnail(input.id, 1));
    const thumb = item.querySelector('.thumb');
    const unseen = item.querySelector('.unseen');
    try {
      const path = await thumbnails.get(input.id);
      thumb.alt = `First page of ${input.filename}`;
      thumb.src = fileUrl(path);
      // A picture shown before comes from the page's cache: no flicker when the list is redrawn.
      if (loaded.has(input.id)) thumb.hidden = false;
      thumb.addEventListener('load', () => {
        thumb.hidden = false;
        loaded.add(input.id);
      }, {once: true});
    } catch (error) {
      thumbnails.delete(input.id);
      thumb.hidden = true;
      unseen.textContent = `No picture of page 1: ${error}`;
      unseen.hidden = false;
    }
  }

  // The file's spot colours; nothing when this build cannot list them.
  async function showSpots(item, input, jobId) {
    const key = `${jobId}/${input.id}`;
    if (!spotColors.has(key)) spotColors.set(key, commands.inputSpotColors(jobId, input.id));
    const line = item.querySelector('.spots');
    try {
      const names = await spotColors.get(key);
      line.textContent = names.length === 0 ? 'No spot colours' : `Spot colours: ${names.join(', ')}`;
      line.hidden = false;
    } catch (error) {
      if (isMissingCommand(error, 'input_spot_colors')) return;
      spotColors.delete(key);
      line.textContent = `Spot colours: ${error}`;
      line.hidden = false;
    }
  }

  onJobChange((job) => {
    const focused = document.activeElement?.closest('li')?.dataset.id;
    const perInput = job.color.mode === 'PerInput';
    const items = job.inputs.map((input, index) => inputItem(input, index, job.inputs.length, perInput));
    list.replaceChildren(...items);
    items.forEach((item, index) => {
      showThumbnail(item, job.inputs[index]);
      showBoxes(item, job.inputs[index]);
      showSpots(item, job.inputs[index], job.id);
    });
    empty.hidden = job.inputs.length > 0;
    rangeForm.hidden = job.inputs.length === 0;
    if (document.activeElement !== rangeForm.elements.page_range) rangeForm.elements.page_range.value = job.imposition.page_range;
    // Keeps the keyboard where it was when the list is drawn anew.
    if (focused) list.querySelector(`li[data-id="${focused}"] button:not(:disabled)`)?.focus();
  });
}

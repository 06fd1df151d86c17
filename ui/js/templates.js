// The template catalogue: the built-in and the user's templates grouped by category, each
// with a drawing of its sheet and cells, found by name, category or tag, and applied to
// the job; and the job's layout saved as a template of the user's own.
import {commands} from './bridge.js';
import {mmText, POINTS_PER_MM, report} from './fields.js';
import {kindRow} from './layout_kinds.js';
import {applyTemplate, currentJob} from './job.js';
import {planFor} from './plan.js';
import {layoutText, sheetSchematic} from './schematic.js';
import {plural} from './text.js';


// What a template's grid cells make of the first file's pages when their size is not the
// pages' own (turned pages count as the same size); none when they match or nothing declares one.
function cellSizeNotice(job) {
  const input = job.inputs[0];
  const [cell] = job.master_front.cells;
  if (!input || !cell || !kindRow(job.imposition.kind.type)?.grid) return '';
  const panels = job.master_front.cells.filter((entry) => entry.rect_override_pt);
  if (panels.length > 0) return panelNotice(panels, input);
  if (!(cell.rect_pt.w > 0 && cell.rect_pt.h > 0)) return '';
  const sorted = ({w, h}) => [Math.min(w, h), Math.max(w, h)];
  const [cw, ch] = sorted(cell.rect_pt);
  const [pw, ph] = sorted(input.page_size_pt);
  if (Math.abs(cw - pw) <= 0.1 * POINTS_PER_MM && Math.abs(ch - ph) <= 0.1 * POINTS_PER_MM) return '';
  const size = ({w, h}) => `${mmText(w)} × ${mmText(h)} mm`;
  return ` Its cells are ${size(cell.rect_pt)}, the pages of ${input.filename} ${size(input.page_size_pt)}: ` +
      `${cell.fit_mode === 'ActualSize' ? placedAt100([cw, ch], [pw, ph]) : 'they are scaled to fit them'}.`;
}

// What a folded leaflet's panels, each trimmed at its own width, make of the first file's
// pages, each centred on its panel: what prints beside a page narrower than its panel (the
// page's own bleed, or bare paper), and how much a narrower panel cuts off; none when every
// panel is as wide as the pages.
function panelNotice(panels, input) {
  const widths = panels.map((panel) => panel.rect_override_pt.w);
  const pw = input.page_size_pt.w;
  if (widths.every((w) => Math.abs(w - pw) <= 0.1 * POINTS_PER_MM)) return '';
  const beside = Math.max(...widths.map((w) => (w - pw) / 2));
  const cut = Math.max(...widths.map((w) => (pw - w) / 2));
  const bleed = Math.min(input.bleed_override?.left ?? 0, input.bleed_override?.right ?? 0);
  const wider = beside <= 0.1 * POINTS_PER_MM ? []
    : [bleed >= beside - 0.1 * POINTS_PER_MM ? "on a wider panel the page's bleed prints up to the folds"
      : bleed > 0.1 * POINTS_PER_MM ? `on a wider panel the page's ${mmText(bleed)} mm of bleed prints beside it ` +
          `and up to ${mmText(beside - bleed)} mm of bare paper to the folds`
      : `on a wider panel up to ${mmText(beside)} mm of bare paper lies between the page and the folds`];
  const narrower = cut <= 0.1 * POINTS_PER_MM ? [] : [`a narrower panel cuts up to ${mmText(cut)} mm off each side of the page`];
  return ` Its panels are ${widths.map(mmText).join(', ')} mm wide, the pages of ${input.filename} ${mmText(pw)} mm: ` +
      `each page is centred on its panel, which is trimmed at its own width: ${[...wider, ...narrower].join(', and ')}.`;
}

// What cells of `cell` (short and long side) make of pages of `page` placed at 100 %: a
// page larger than its cell is cut to it.
function placedAt100(cell, page) {
  const cut = [0, 1].map((side) => Math.max(page[side] - cell[side], 0));
  if (cut.every((length) => length <= 0.1 * POINTS_PER_MM)) {
    return 'they are placed at 100 % and keep their own size';
  }
  const lost = cut.map((length, side) => (length > 0.1 * POINTS_PER_MM ? `${mmText(length)} mm off their ${
    side ? 'long' : 'short'} side` : '')).filter(Boolean).join(' and ');
  return `they are placed at 100 % and the cells cut ${lost}`;
}

const words = (template) => [template.name, template.category, ...template.tags].join(' ').toLowerCase();

// The layouts of the templates by id. The template list carries no layout, so each
// template is applied to a job of the page's own that no screen shows, one after another,
// and the reply is its layout.
function templateLayouts() {
  let scratch = null;
  let queue = Promise.resolve();
  const layouts = new Map();
  return (id) => {
    if (!layouts.has(id)) {
      const layout = queue.then(async () => {
        scratch ??= commands.jobNew().catch((error) => {
          scratch = null;
          throw error;
        });
        return commands.templateApply(await scratch, id);
      });
      queue = layout.catch(() => {});
      layouts.set(id, layout);
      layout.catch(() => layouts.delete(id));
    }
    return layouts.get(id);
  };
}

// The drawing and the words of a template's layout, once its layout is known.
async function showLayout(item, layout) {
  try {
    const job = await layout;
    item.querySelector('.schematic').replaceWith(sheetSchematic(job));
    item.querySelector('.layout').textContent = layoutText(job);
  } catch {
    item.querySelector('.layout').textContent = '';
  }
}

function templateItem(template, layoutOf) {
  const item = document.createElement('li');
  item.dataset.id = template.id;
  const placeholder = document.createElement('span');
  placeholder.className = 'schematic';
  const layout = document.createElement('p');
  layout.className = 'facts layout';
  const text = document.createElement('div');
  const name = document.createElement('p');
  name.className = 'template-name';
  name.textContent = template.name;
  const facts = document.createElement('p');
  facts.className = 'facts';
  facts.textContent = (template.is_built_in ? '' : 'Yours. ') + template.tags.join(', ');
  text.append(name, layout, facts);
  const apply = Object.assign(document.createElement('button'), {type: 'button', name: 'apply', textContent: 'Apply',
                                                                className: 'secondary'});
  apply.dataset.id = template.id;
  apply.setAttribute('aria-label', `Apply ${template.name}`);
  item.append(placeholder, text, apply);
  showLayout(item, layoutOf(template.id));
  return item;
}

// One heading and list per category, in the order the catalogue gives them.
function catalogueGroups(templates, layoutOf) {
  const groups = new Map();
  for (const template of templates) {
    if (!groups.has(template.category)) groups.set(template.category, []);
    groups.get(template.category).push(template);
  }
  return [...groups].map(([category, members]) => {
    const group = document.createElement('div');
    group.className = 'template-group';
    const heading = document.createElement('h3');
    heading.textContent = category;
    const list = document.createElement('ul');
    list.append(...members.map((template) => templateItem(template, layoutOf)));
    group.append(heading, list);
    return group;
  });
}

export function mountTemplates(root) {
  const find = root.querySelector('form.find');
  const save = root.querySelector('form.save');
  const catalogue = root.querySelector('.catalogue');
  const count = root.querySelector('.count');
  const status = root.querySelector('.status');
  const categories = root.querySelector('datalist');
  let templates = [];
  const layoutOf = templateLayouts();

  function show() {
    const wanted = find.elements.filter.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const shown = templates.filter((template) => wanted.every((word) => words(template).includes(word)));
    catalogue.replaceChildren(...catalogueGroups(shown, layoutOf));
    count.textContent = shown.length === templates.length ? plural(templates.length, 'template')
                                                          : `${shown.length} of ${plural(templates.length, 'template')}`;
    categories.replaceChildren(...[...new Set(templates.map((template) => template.category))]
                                   .map((category) => new Option(category)));
  }

  async function load() {
    try {
      templates = await commands.templateList();
    } catch (error) {
      templates = [];
      report(status, String(error), true);
    }
    show();
  }

  find.addEventListener('submit', (event) => event.preventDefault());
  find.addEventListener('input', show);

  catalogue.addEventListener('click', async (event) => {
    const button = event.target.closest('button[name=apply]');
    if (!button) return;
    const template = templates.find((entry) => entry.id === button.dataset.id);
    try {
      await applyTemplate(template.id);
    } catch (error) {
      report(status, String(error), true);
      return;
    }
    // Applied is said only of a layout the job's files can be planned on: otherwise why not.
    const {job, failure} = await planFor(currentJob());
    if (failure) {
      report(status, `The job now has the layout of “${template.name}”, but its files cannot be laid out on it: ${failure}`, true);
    } else {
      report(status, `Applied “${template.name}”: the sheet, imposition, marks and colour now come from it.` +
                     cellSizeNotice(job));
    }
  });

  save.addEventListener('submit', async (event) => {
    event.preventDefault();
    const {elements} = save;
    const meta = {
      name: elements.name.value.trim(),
      category: elements.category.value.trim() || 'My templates',
      tags: elements.tags.value.split(',').map((tag) => tag.trim()).filter(Boolean),
    };
    try {
      await commands.templateSave(currentJob().id, meta);
    } catch (error) {
      report(status, String(error), true);
      return;
    }
    save.reset();
    report(status, `Saved “${meta.name}” in ${meta.category}.`);
    await load();
  });

  load();
}

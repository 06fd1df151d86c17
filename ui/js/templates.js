// The template catalogue: the built-in and the user's templates grouped by category, found
// by name, category or tag, and applied to the job; and the job's layout saved as a
// template of the user's own.
import {commands} from './bridge.js';
import {report} from './fields.js';
import {applyTemplate, currentJob} from './job.js';
import {plural} from './text.js';

const words = (template) => [template.name, template.category, ...template.tags].join(' ').toLowerCase();

function templateItem(template) {
  const item = document.createElement('li');
  const text = document.createElement('div');
  const name = document.createElement('p');
  name.className = 'template-name';
  name.textContent = template.name;
  const facts = document.createElement('p');
  facts.className = 'facts';
  facts.textContent = (template.is_built_in ? '' : 'Yours. ') + template.tags.join(', ');
  text.append(name, facts);
  const apply = Object.assign(document.createElement('button'), {type: 'button', name: 'apply', textContent: 'Apply',
                                                                className: 'secondary'});
  apply.dataset.id = template.id;
  apply.setAttribute('aria-label', `Apply ${template.name}`);
  item.append(text, apply);
  return item;
}

// One heading and list per category, in the order the catalogue gives them.
function catalogueGroups(templates) {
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
    list.append(...members.map(templateItem));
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

  function show() {
    const wanted = find.elements.filter.value.trim().toLowerCase().split(/\s+/).filter(Boolean);
    const shown = templates.filter((template) => wanted.every((word) => words(template).includes(word)));
    catalogue.replaceChildren(...catalogueGroups(shown));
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
      report(status, `Applied “${template.name}”: the sheet, imposition, marks and colour now come from it.`);
    } catch (error) {
      report(status, String(error), true);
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

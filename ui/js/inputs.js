// The input files of the job: chosen in the open dialog or typed as a path, and the list
// of those added.
import {dialogs} from './bridge.js';
import {addInput, onJobChange} from './job.js';

const INPUT_FILTERS = [
  {name: 'Documents and images', extensions: ['pdf', 'png', 'jpg', 'jpeg', 'tif', 'tiff', 'svg']},
  {name: 'PDF documents', extensions: ['pdf']},
];

export function mountInputs(root) {
  const form = root.querySelector('form');
  const {elements} = form;
  const list = root.querySelector('ul');
  const status = root.querySelector('.status');

  // Adds the files one after another, stopping at the first that cannot be added.
  async function add(paths) {
    elements.add.disabled = true;
    elements.browse.disabled = true;
    status.textContent = 'Adding…';
    try {
      for (const path of paths) await addInput(path);
      status.textContent = '';
      return true;
    } catch (error) {
      status.textContent = String(error);
      return false;
    } finally {
      elements.add.disabled = false;
      elements.browse.disabled = false;
    }
  }

  elements.browse.addEventListener('click', async () => {
    try {
      const paths = await dialogs.open({title: 'Add files', multiple: true, filters: INPUT_FILTERS});
      if (paths) await add(paths);
    } catch (error) {
      status.textContent = String(error);
    }
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = elements.path.value.trim();
    if (text && await add([text])) elements.path.value = '';
  });

  onJobChange((job) => {
    list.replaceChildren(...job.inputs.map((input) => {
      const item = document.createElement('li');
      const pages = input.pages === 1 ? '1 page' : `${input.pages} pages`;
      item.textContent = `${input.filename} (${pages})`;
      return item;
    }));
  });
}

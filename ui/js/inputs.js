// The input files of the job: a path field to add one, and the list of those added.
import {addInput, onJobChange} from './job.js';

export function mountInputs(root) {
  const form = root.querySelector('form');
  const path = form.elements.path;
  const list = root.querySelector('ul');
  const status = root.querySelector('.status');

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const text = path.value.trim();
    if (!text) return;
    form.elements.add.disabled = true;
    status.textContent = 'Adding…';
    try {
      await addInput(text);
      path.value = '';
      status.textContent = '';
    } catch (error) {
      status.textContent = String(error);
    } finally {
      form.elements.add.disabled = false;
    }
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

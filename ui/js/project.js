// The job as a project file: opened as a new job and saved through the native dialogs.
import {dialogs} from './bridge.js';
import {report} from './fields.js';
import {currentJob, openJob, saveJob} from './job.js';

const PROJECT_FILTERS = [{name: 'Folvane projects', extensions: ['folv']}];

export function mountProject(root, status) {
  const open = root.querySelector('button[name=open]');
  const save = root.querySelector('button[name=save]');
  // The file last opened or saved, offered again by the next save.
  let last = null;

  async function run(button, work) {
    open.disabled = save.disabled = true;
    try {
      await work();
    } catch (error) {
      report(status, String(error), true);
    } finally {
      open.disabled = save.disabled = false;
      button.focus();
    }
  }

  open.addEventListener('click', () => run(open, async () => {
    const path = await dialogs.open({title: 'Open project', filters: PROJECT_FILTERS});
    if (!path) return;
    report(status, 'Opening…');
    await openJob(path);
    last = path;
    report(status, `Opened ${path}.`);
  }));

  save.addEventListener('click', () => run(save, async () => {
    const path = await dialogs.save({
      title: 'Save project',
      filters: PROJECT_FILTERS,
      defaultPath: last ?? `${currentJob()?.name || 'job'}.folv`,
    });
    if (!path) return;
    report(status, 'Saving…');
    await saveJob(path);
    last = path;
    report(status, `Saved to ${path}.`);
  }));
}

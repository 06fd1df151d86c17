// A new job, and the job as a project file: opened as a new job and saved through the
// native dialogs.
import {dialogs} from './bridge.js';
import {report} from './fields.js';
import {createJob, currentJob, openJob, saveJob} from './job.js';

const PROJECT_FILTERS = [{name: 'Folvane projects', extensions: ['folv']}];

export function mountProject(root, status) {
  const fresh = root.querySelector('button[name=new]');
  const open = root.querySelector('button[name=open]');
  const save = root.querySelector('button[name=save]');
  const buttons = [fresh, open, save];
  // The file last opened or saved, offered again by the next save.
  let last = null;

  async function run(button, work) {
    for (const each of buttons) each.disabled = true;
    try {
      await work();
    } catch (error) {
      report(status, String(error), true);
    } finally {
      for (const each of buttons) each.disabled = false;
      button.focus();
    }
  }

  fresh.addEventListener('click', () => run(fresh, async () => {
    await createJob();
    last = null;
    report(status, 'A new job. Undo goes back to the one before.');
  }));

  open.addEventListener('click', () => run(open, async () => {
    const path = await dialogs.open({title: 'Open project', filters: PROJECT_FILTERS});
    if (!path) return;
    report(status, 'Opening…');
    const notices = await openJob(path);
    last = path;
    report(status, [`Opened ${path}.`, ...notices].join(' '));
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

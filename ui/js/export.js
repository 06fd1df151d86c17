// Writing the imposed PDF: output path and flavour, a progress bar, a cancel button and the final message.
import {commands, dialogs, listenExport, newUlid} from './bridge.js';
import {currentJob} from './job.js';

export function mountExport(root) {
  const form = root.querySelector('form');
  const {elements} = form;
  const progress = root.querySelector('progress');
  const message = root.querySelector('.status');
  let active = null;

  function finish(text) {
    active = null;
    elements.start.disabled = false;
    elements.cancel.hidden = true;
    progress.hidden = true;
    message.textContent = text;
  }

  listenExport(() => active, {
    progress: ({percent, current_sheet, total_sheets}) => {
      progress.value = Number.isFinite(percent) ? percent : 0;
      message.textContent = `Writing sheet ${current_sheet} of ${total_sheets}…`;
    },
    done: ({output_path, cover_path}) => {
      finish(cover_path ? `Exported to ${output_path}, cover to ${cover_path}.` : `Exported to ${output_path}.`);
    },
    error: ({message: text}) => finish(`Export failed: ${text}`),
    cancelled: () => finish('Export cancelled.'),
  });

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const job = currentJob();
    const output = elements.output_path.value.trim();
    if (!job || !output) return;
    // The id is chosen before the call, so that no event of this export can come unrecognised.
    const exportId = newUlid();
    active = exportId;
    elements.start.disabled = true;
    elements.cancel.hidden = false;
    progress.hidden = false;
    progress.value = 0;
    message.textContent = 'Starting…';
    try {
      await commands.jobExport(job.id, {output_path: output, flavour: elements.flavour.value}, exportId);
    } catch (error) {
      if (active === exportId) finish(`Export failed: ${error}`);
    }
  });

  elements.choose.addEventListener('click', async () => {
    try {
      const path = await dialogs.save({
        title: 'Export to',
        filters: [{name: 'PDF documents', extensions: ['pdf']}],
        defaultPath: elements.output_path.value.trim() || 'imposed.pdf',
      });
      if (path) elements.output_path.value = path;
    } catch (error) {
      message.textContent = String(error);
    }
  });

  elements.cancel.addEventListener('click', () => {
    if (active) commands.jobCancel(active).catch((error) => { message.textContent = String(error); });
  });
}

// Writing the imposed PDF: the output path with its file name spelled out, a progress bar
// fed by the export's events, a cancel button and the final message with a button that
// opens the folder written to; a failure that lists many findings is shown as a list
// grouped by finding.
import {commands, dialogs, listenExport, newUlid, opener} from './bridge.js';
import {report} from './fields.js';
import {currentJob, onJobChange} from './job.js';
import {numbered, refusalText} from './text.js';

// "Writes imposed.pdf in /home/me/jobs" for a path: the file name stays in view however
// long the folder is. Nothing for no path.
function outputNameText(path) {
  if (!path) return '';
  const slash = path.lastIndexOf('/');
  if (slash < 0) return `Writes ${path}`;
  const name = path.slice(slash + 1);
  return name ? `Writes ${name} in ${path.slice(0, slash) || '/'}` : 'The path names a folder: add a file name.';
}

// One finding of a message that lists many: "<file> page <n>[ (<where>)]: <what>".
const PAGE_FINDING = /^(.*?) page (\d+)(?: \([^)]*\))?: (.*)$/s;

// A failure that lists its findings joined by "; " after a heading, such as a failed PDF/X
// preflight or pages that could not be converted: the heading and one line per file and
// finding, with the pages it concerns. None for a failure of one finding.
function listedFindings(message) {
  const colon = message.indexOf(': ');
  if (colon < 0 || !message.includes('; ')) return null;
  const groups = new Map();
  for (const issue of message.slice(colon + 2).split('; ')) {
    const match = PAGE_FINDING.exec(issue);
    const key = match ? `${match[1]}: ${match[3]}` : issue;
    if (!groups.has(key)) groups.set(key, []);
    if (match) groups.get(key).push(Number(match[2]));
  }
  const items = [...groups].map(([finding, pages]) =>
    pages.length === 0 ? finding : `${finding} (${numbered('page', pages)})`);
  return {heading: `${message.slice(0, colon)}:`, items};
}

export function mountExport(root) {
  const form = root.querySelector('form');
  const {elements} = form;
  const progress = root.querySelector('progress');
  const message = root.querySelector('.status');
  const findings = root.querySelector('.findings');
  const outputName = root.querySelector('.output-name');
  const reveal = root.querySelector('button[name=reveal]');
  let active = null;
  // The file the last export wrote.
  let written = null;
  // The job, as JSON text, that the last failed export was made from: its message stays
  // only until the job changes.
  let failedFor = null;

  function finish(text, failed = false, output = null) {
    failedFor = failed ? JSON.stringify(currentJob()) : null;
    active = null;
    elements.start.disabled = false;
    elements.cancel.hidden = true;
    progress.hidden = true;
    outputName.hidden = false;
    report(message, text, failed);
    written = output;
    reveal.hidden = !output;
  }

  const showOutputName = () => { outputName.textContent = outputNameText(elements.output_path.value.trim()); };
  elements.output_path.addEventListener('input', showOutputName);

  // The job the panel's output file and status are of: a new or opened job starts with
  // neither, so that no export of it writes another job's file under its name.
  let panelJob = null;
  function forgetOtherJob(job) {
    if (panelJob === job.id) return false;
    const first = panelJob === null;
    panelJob = job.id;
    if (first) return false;
    // An export still running goes on; what it ends with is its job's, not this one's.
    finish('');
    elements.output_path.value = '';
    showOutputName();
    findings.hidden = true;
    return true;
  }

  onJobChange((job) => {
    if (forgetOtherJob(job)) return;
    if (active || failedFor === null || JSON.stringify(job) === failedFor) return;
    failedFor = null;
    report(message, '');
    findings.hidden = true;
  });

  function showFindings({heading, items}) {
    findings.querySelector('.heading').textContent = heading;
    findings.querySelector('ul').replaceChildren(...items.map((finding) => {
      const item = document.createElement('li');
      item.textContent = finding;
      return item;
    }));
    findings.hidden = false;
  }

  listenExport(() => active, {
    progress: ({percent, current_sheet, total_sheets}) => {
      progress.value = Number.isFinite(percent) ? percent : 0;
      message.textContent = `Writing step ${current_sheet} of ${total_sheets}…`;
    },
    sheetReady: ({sheet, side}) => {
      message.textContent = `Sheet ${sheet} ${side === 'Back' ? 'back' : 'front'} written, ${Math.round(progress.value)} % done…`;
    },
    done: ({output_path, cover_path, spine_mm}) => {
      const cover = cover_path ? `, cover to ${cover_path}` : '';
      const spine = spine_mm != null ? ` (spine ${Math.round(spine_mm * 100) / 100} mm)` : '';
      finish(`Exported to ${output_path}${cover}${spine}.`, false, output_path);
    },
    error: ({message: text}) => {
      const listed = listedFindings(text);
      if (!listed) {
        finish(`Export failed: ${refusalText(text)}`, true);
        return;
      }
      finish('Export failed:', true);
      showFindings(listed);
    },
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
    reveal.hidden = true;
    // The bar takes the file name's place while the file is written.
    outputName.hidden = true;
    progress.hidden = false;
    progress.value = 0;
    findings.hidden = true;
    report(message, 'Starting…');
    try {
      await commands.jobExport(job.id, {output_path: output, flavour: job.color.flavour}, exportId);
    } catch (error) {
      if (active === exportId) finish(`Export failed: ${error}`, true);
    }
  });

  elements.choose.addEventListener('click', async () => {
    try {
      const path = await dialogs.save({
        title: 'Export to',
        filters: [{name: 'PDF documents', extensions: ['pdf']}],
        defaultPath: elements.output_path.value.trim() || 'imposed.pdf',
      });
      if (path) {
        elements.output_path.value = path;
        showOutputName();
      }
    } catch (error) {
      report(message, String(error), true);
    }
  });

  reveal.addEventListener('click', () => {
    if (written) opener.revealInFolder(written).catch((error) => { report(message, String(error), true); });
  });

  elements.cancel.addEventListener('click', () => {
    if (!active) return;
    message.textContent = 'Cancelling…';
    commands.jobCancel(active).catch((error) => { report(message, String(error), true); });
  });
}

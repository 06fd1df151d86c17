// The program's settings, in a dialog over the job: parallel workers, crash-report
// consent, the page renderer's state and diagnostics, the printers and the updates.
// Escape or Close leaves it; every setting takes effect when it changes.
import {commands} from './bridge.js';
import {report} from './fields.js';
import {mountPrinterProfiles} from './printer_profiles.js';
import {mountUpdates} from './updates.js';

function mountWorkers(form) {
  const {workers} = form.elements;
  const hint = form.querySelector('.hint');
  const status = form.querySelector('.status');

  form.addEventListener('submit', (event) => event.preventDefault());
  workers.addEventListener('change', async () => {
    if (!workers.checkValidity()) {
      report(status, workers.validationMessage, true);
      return;
    }
    try {
      await commands.setMaxWorkers(Number(workers.value));
      report(status, '');
    } catch (error) {
      report(status, String(error), true);
    }
  });

  return async () => {
    try {
      const {max, current} = await commands.workerLimits();
      Object.assign(workers, {max, value: current});
      hint.textContent = `This computer has ${max} processor${max === 1 ? '' : 's'}; Folvane works on up to this many at once.`;
    } catch (error) {
      report(status, String(error), true);
    }
  };
}

function mountConsent(form) {
  const {consent} = form.elements;
  const status = form.querySelector('.status');
  consent.addEventListener('change', async () => {
    try {
      await commands.telemetrySet(consent.checked);
      report(status, '');
    } catch (error) {
      consent.checked = !consent.checked;
      report(status, String(error), true);
    }
  });
  return async () => {
    try {
      consent.checked = await commands.telemetryGet();
    } catch (error) {
      report(status, String(error), true);
    }
  };
}

function mountRenderer(root) {
  const status = root.querySelector('.status');
  const diagnostics = root.querySelector('pre');
  const button = root.querySelector('button[name=diagnostics]');
  button.addEventListener('click', async () => {
    try {
      diagnostics.textContent = await commands.pdfiumDiagnostics();
    } catch (error) {
      diagnostics.textContent = String(error);
    }
    diagnostics.hidden = false;
  });
  return async () => {
    try {
      const {available, reason} = await commands.rendererStatus();
      report(status, available ? 'The page renderer is ready: previews and thumbnails can be drawn.'
                               : `The page renderer is not available: ${reason ?? 'no reason given'}.`, !available);
    } catch (error) {
      report(status, String(error), true);
    }
  };
}

export function mountSettings(dialog, opener) {
  const refreshes = [mountWorkers(dialog.querySelector('form.workers')), mountConsent(dialog.querySelector('form.consent')),
                     mountRenderer(dialog.querySelector('.renderer'))];
  mountPrinterProfiles(dialog.querySelector('.printers'));
  mountUpdates(dialog.querySelector('form.updates'));

  opener.addEventListener('click', () => {
    for (const refresh of refreshes) refresh();
    dialog.showModal();
  });
  dialog.querySelector('button[name=close]').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => opener.focus());
}

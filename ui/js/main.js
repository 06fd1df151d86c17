// Starts the page: one new job, and each screen area bound to its part of the page.
import {mountExport} from './export.js';
import {mountInputs} from './inputs.js';
import {createJob} from './job.js';
import {mountLayout} from './layout.js';
import {mountPlan} from './plan.js';

mountInputs(document.getElementById('inputs'));
mountLayout(document.getElementById('layout'));
mountPlan(document.getElementById('plan'));
mountExport(document.getElementById('export'));

const status = document.getElementById('status');
try {
  await createJob();
  status.textContent = '';
} catch (error) {
  status.textContent = `No job could be created: ${error}`;
}

// Starts the page: one new job, and each screen area bound to its part of the page.
import {loadChoices} from './choices.js';
import {mountColor} from './color.js';
import {mountExport} from './export.js';
import {bindFields} from './fields.js';
import {mountInputs} from './inputs.js';
import {createJob} from './job.js';
import {mountLayout} from './layout.js';
import {loadLayoutKinds} from './layout_kinds.js';
import {mountMarks} from './marks.js';
import {mountPlan} from './plan.js';
import {mountPreview} from './preview.js';
import {mountProject} from './project.js';
import {mountSettings} from './settings.js';
import {mountTabs} from './tabs.js';
import {mountTemplates} from './templates.js';
import {mountUndo} from './undo.js';
import {mountVdp} from './vdp.js';

const status = document.getElementById('status');
// The kinds and bindings the layout offers, and the choices of the job's other settings,
// come from the program's tables.
try {
  await loadLayoutKinds();
} catch (error) {
  status.textContent = `The layout's kinds could not be read: ${error}`;
}
try {
  await loadChoices();
} catch (error) {
  status.textContent = `The settings' choices could not be read: ${error}`;
}
// The header's line keeps one height: a long message is cut, and shown whole on hover.
new MutationObserver(() => { status.title = status.textContent; })
    .observe(status, {childList: true, characterData: true, subtree: true});
mountTabs(document.querySelector('nav[role=tablist]'));
bindFields(document.getElementById('job-name'), status);
mountProject(document.getElementById('project'), status);
mountUndo(document.getElementById('undo'), status);
mountInputs(document.getElementById('inputs'));
mountTemplates(document.getElementById('templates'));
mountLayout(document.getElementById('layout'));
mountMarks(document.getElementById('marks'));
mountColor(document.getElementById('color'));
mountVdp(document.getElementById('vdp'));
mountPreview(document.getElementById('preview'));
mountPlan(document.getElementById('plan'));
mountExport(document.getElementById('export'));
mountSettings(document.getElementById('settings'), document.getElementById('open-settings'));

try {
  await createJob();
  status.textContent = '';
} catch (error) {
  status.textContent = `No job could be created: ${error}`;
}

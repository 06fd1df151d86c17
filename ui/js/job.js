// The job being edited: one copy of its JSON form, refreshed from every reply of the native side.
import {commands} from './bridge.js';

let current = null;
const listeners = new Set();
// Edits run one after another: the native side copies a job out, changes it and writes it back,
// so two overlapping edits would lose one of them.
let queue = Promise.resolve();

function publish(job) {
  current = job;
  for (const listener of listeners) listener(job);
}

function enqueue(edit) {
  const run = queue.then(edit);
  queue = run.catch(() => {});
  return run;
}

export function currentJob() {
  return current;
}

export function onJobChange(listener) {
  listeners.add(listener);
  if (current) listener(current);
}

export function createJob() {
  return enqueue(async () => publish(await commands.jobGet(await commands.jobNew())));
}

// Opens a project file as a new job, which then becomes the job being edited.
export function openJob(path) {
  return enqueue(async () => publish(await commands.jobGet(await commands.jobOpen(path))));
}

// Writes the job as it stands once the edits before it have landed.
export function saveJob(path) {
  return enqueue(() => commands.jobSave(current.id, path));
}

export function patchJob(patch) {
  return enqueue(async () => publish(await commands.jobSet(current.id, patch)));
}

export function removeInput(inputId) {
  return enqueue(async () => {
    await commands.inputRemove(current.id, inputId);
    publish(await commands.jobGet(current.id));
  });
}

export function addInput(path) {
  return enqueue(async () => {
    await commands.inputAdd(current.id, path);
    publish(await commands.jobGet(current.id));
  });
}

// Overwrites the job's layout with a template's; the job keeps its name, files, printer
// profile and data merge.
export function applyTemplate(templateId) {
  return enqueue(async () => publish(await commands.templateApply(current.id, templateId)));
}

// Sets the job's data source, keeping its fields, counters and barcodes.
export function attachSource(source) {
  return enqueue(async () => {
    await commands.vdpAttachSource(current.id, source);
    publish(await commands.jobGet(current.id));
  });
}

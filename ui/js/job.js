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

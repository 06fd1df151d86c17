// The job being edited: one copy of its JSON form, refreshed from every reply of the native
// side, and the jobs as they were before the last edits, for Undo.
import {commands, listen} from './bridge.js';
import {mergePatchBetween} from './merge_patch.js';

// How many edits Undo can take back; each is one copy of the job's JSON form.
const UNDO_DEPTH = 50;

let current = null;
const listeners = new Set();
// The job as it was before each edit, oldest first.
const undoable = [];
const undoListeners = new Set();
// Edits run one after another: the native side copies a job out, changes it and writes it back,
// so two overlapping edits would lose one of them.
let queue = Promise.resolve();

function publish(job) {
  current = job;
  for (const listener of listeners) listener(job);
}

function publishUndo() {
  for (const listener of undoListeners) listener(undoable.length > 0);
}

function enqueue(edit) {
  const run = queue.then(edit);
  queue = run.catch(() => {});
  return run;
}

// Runs `change` on the job being edited and shows the job it replies; the job as it was
// is kept for Undo when the reply differs from it.
function edit(change) {
  return enqueue(async () => {
    const before = current;
    const after = await change(before);
    publish(after);
    if (before && JSON.stringify(before) !== JSON.stringify(after)) {
      undoable.push(before);
      if (undoable.length > UNDO_DEPTH) undoable.shift();
      publishUndo();
    }
  });
}

export function currentJob() {
  return current;
}

export function onJobChange(listener) {
  listeners.add(listener);
  if (current) listener(current);
}

// Calls `listener(canUndo)` whenever there comes or goes an edit to take back.
export function onUndoChange(listener) {
  undoListeners.add(listener);
  listener(undoable.length > 0);
}

// A new job, which then becomes the job being edited; Undo goes back to the one before.
export function createJob() {
  return edit(async () => commands.jobGet(await commands.jobNew()));
}

// Opens a project file as a new job, which then becomes the job being edited; what the
// operator is told of the opened job, one sentence each. The notices come as an event
// before the reply, under the opened job's id.
export async function openJob(path) {
  const told = new Map();
  const stop = listen('folv:job_notices', ({id, notices}) => told.set(id, notices));
  let id;
  try {
    await edit(async () => {
      id = await commands.jobOpen(path);
      return commands.jobGet(id);
    });
  } finally {
    stop();
  }
  return told.get(id) ?? [];
}

// Writes the job as it stands once the edits before it have landed.
export function saveJob(path) {
  return enqueue(() => commands.jobSave(current.id, path));
}

export function patchJob(patch) {
  return patchJobWith(() => patch);
}

// Edits the job by the merge patch `makePatch(job)` makes from the job as the edits queued
// before this one left it, so that a patch built from a whole list or object keeps their
// changes. `settled()` runs once the reply is in or the edit failed, before the reply is shown.
export function patchJobWith(makePatch, settled = () => {}) {
  return edit(async (job) => {
    try {
      return await commands.jobSet(job.id, makePatch(job));
    } finally {
      settled();
    }
  });
}

export function removeInput(inputId) {
  return edit(async (job) => {
    await commands.inputRemove(job.id, inputId);
    return commands.jobGet(job.id);
  });
}

export function addInput(path) {
  return edit(async (job) => {
    await commands.inputAdd(job.id, path);
    return commands.jobGet(job.id);
  });
}

// Overwrites the job's layout with a template's; the job keeps its name, files, printer
// profile and data merge.
export function applyTemplate(templateId) {
  return edit((job) => commands.templateApply(job.id, templateId));
}

// Sets the job's data source, keeping its fields, counters and barcodes.
export function attachSource(source) {
  return edit(async (job) => {
    await commands.vdpAttachSource(job.id, source);
    return commands.jobGet(job.id);
  });
}

// Puts back the job as it was before the last edit: the same job patched back to its
// earlier form, or the job that was edited before a new one was made or opened (which
// the page has not changed since). The keys of the job's JSON form that changed, none
// when there was nothing to take back.
export function undoLastEdit() {
  return enqueue(async () => {
    const earlier = undoable.at(-1);
    if (!earlier) return [];
    const sameJob = earlier.id === current.id;
    const patch = sameJob ? mergePatchBetween(current, earlier) : null;
    // Sides put back are the earlier job's, picked for it or set by the operator as they were.
    if (patch && 'duplex' in patch) patch.duplex_picked = earlier.duplex_picked ?? false;
    const restored = sameJob ? await commands.jobSet(current.id, patch) : await commands.jobGet(earlier.id);
    undoable.pop();
    publish(restored);
    publishUndo();
    return sameJob ? Object.keys(patch) : ['id'];
  });
}

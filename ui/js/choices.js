// The choices the page offers of the job's enumerations: the program's values, in its
// order, each with the page's word for it. Loaded once, before the page is bound.
import {commands} from './bridge.js';
import {LABELS} from './choice_labels.js';

let served = {};

export async function loadChoices() {
  served = Object.fromEntries((await commands.jobChoices()).map((choice) => [choice.enumeration, choice.values]));
}

// [[value, label]] of the values of `enumeration` the page has a word for.
export function choices(enumeration) {
  const labels = LABELS[enumeration];
  return (served[enumeration] ?? []).filter((value) => value in labels).map((value) => [value, labels[value]]);
}

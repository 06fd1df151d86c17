// Small wordings shared by the screens.

// "1 sheet", "2 sheets".
export const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

// Runs [[first, last], …] as "1–3, 5".
const runsText = (runs) => runs.map(([from, to]) => (from === to ? `${from}` : `${from}–${to}`)).join(', ');

// Numbers as runs [[first, last], …]: [5, 1, 2, 3] gives [[1, 3], [5, 5]].
export function runsOf(numbers) {
  const runs = [];
  for (const number of [...new Set(numbers)].sort((a, b) => a - b)) {
    const last = runs.at(-1);
    if (last && number === last[1] + 1) last[1] = number;
    else runs.push([number, number]);
  }
  return runs;
}

// Numbers as runs: [5, 1, 2, 3] reads "1–3, 5".
export const numberRuns = (numbers) => runsText(runsOf(numbers));

// "page 3" or "pages 1–4, 7".
export const numbered = (word, numbers) => `${numbers.length === 1 ? word : `${word}s`} ${numberRuns(numbers)}`;

// `count` numbers of which `runs` give the first: "sheet 3", "sheets 1–4, 7", or, when
// the runs hold fewer, "sheets 2, 4, 6 and 12 more".
export function countedRuns(word, count, runs) {
  const shown = runs.reduce((sum, [from, to]) => sum + to - from + 1, 0);
  const more = count > shown ? ` and ${count - shown} more` : '';
  return `${count === 1 ? word : `${word}s`} ${runsText(runs)}${more}`;
}

// A command's refusal in its own words, without the layers it passed through: "Planning
// failed: planner: the sheets cannot …" reads "the sheets cannot …".
export const refusalText = (error) => String(error).replace(/^(Planning failed: )?(planner: )?/, '');

// `text` with its first letter in capitals, as a sentence of its own.
export const sentence = (text) => (text ? text[0].toUpperCase() + text.slice(1) : text);

// Small wordings shared by the screens.

// "1 sheet", "2 sheets".
export const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

// Numbers as runs: [5, 1, 2, 3] reads "1–3, 5".
export function numberRuns(numbers) {
  const runs = [];
  for (const number of [...new Set(numbers)].sort((a, b) => a - b)) {
    const last = runs.at(-1);
    if (last && number === last[1] + 1) last[1] = number;
    else runs.push([number, number]);
  }
  return runs.map(([from, to]) => (from === to ? `${from}` : `${from}–${to}`)).join(', ');
}

// "page 3" or "pages 1–4, 7".
export const numbered = (word, numbers) => `${numbers.length === 1 ? word : `${word}s`} ${numberRuns(numbers)}`;

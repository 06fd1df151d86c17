// The JSON merge patch that turns one job's JSON form into another, as `job_set` takes it.

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// A tagged value: an object with a "type" (an imposition kind, a data source) or one named
// variant ({"PerfectBound": {…}}, {"Spot": {…}}). `job_set` replaces these whole instead of
// merging them, so that no member of an earlier variant survives beside a new one.
const tagged = (value) => isObject(value) &&
    ('type' in value || (Object.keys(value).length === 1 && /^[A-Z]/.test(Object.keys(value)[0])));

// The patch that turns the object `from` into the object `to`: keys `to` lacks or holds as
// null are removed, objects held by both are patched key by key, every other value
// (arrays and tagged values included) is given whole. Empty when they are equal.
export function mergePatchBetween(from, to) {
  const patch = {};
  for (const key of Object.keys(from)) {
    if (from[key] !== null && (!(key in to) || to[key] === null)) patch[key] = null;
  }
  for (const [key, value] of Object.entries(to)) {
    if (value === null) continue;
    const old = from[key];
    if (isObject(value) && isObject(old) && !tagged(value) && !tagged(old)) {
      const inner = mergePatchBetween(old, value);
      if (Object.keys(inner).length > 0) patch[key] = inner;
    } else if (!same(old, value)) {
      patch[key] = value;
    }
  }
  return patch;
}

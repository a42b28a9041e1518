// The experiment: many seeded runs of A and of B spread over Web Workers (one
// core each), and the figures `allelon-batch --runs N --seed S --target-gap G`
// writes for each: the run rows, the successes with their Wilson interval,
// the medians of the final best and of the best found, the expected running
// time, and the median best found so far at each history point (its
// --convergence file). Computed as the batch runner computes them, so the
// numbers are its numbers, whatever the number of workers.
import uPlot from "uplot";

// Wilson score interval of successes/n (z = 1.959964: 95 %), computed for the
// rarer outcome and mirrored, as the batch runner does. NaN bounds for n = 0.
export function wilson(successes, n, z = 1.959964) {
  if (n <= 0 || successes < 0 || successes > n) return [NaN, NaN];
  const mirrored = successes > n - successes;
  const s = mirrored ? n - successes : successes;
  const p = s / n, z2 = z * z;
  const denominator = 1 + z2 / n;
  const center = (p + z2 / (2 * n)) / denominator;
  const half = (Math.abs(z) * Math.sqrt((p * (1 - p)) / n + z2 / (4 * n * n))) / denominator;
  const upper = Math.min(1, center + half);
  const lower = upper > 0 ? (p * p) / (denominator * upper) : 0;
  return mirrored ? [1 - upper, 1 - lower] : [lower, upper];
}

// Quantile p of ascending values, R's type 7 interpolated as numpy does
// (lo + (hi - lo) t below t = 0.5, hi - (hi - lo) (1 - t) from there on).
function quantile(sorted, p) {
  if (!sorted.length) return NaN;
  const last = sorted.length - 1, h = last * p;
  if (h >= last) return sorted[last];
  const lo = Math.floor(h), t = h - lo, a = sorted[lo];
  if (t === 0) return a;
  const b = sorted[lo + 1];
  if (a === b) return a;
  const d = b - a;
  if (!Number.isFinite(d)) return a + d * t;
  return t < 0.5 ? a + d * t : b - d * (1 - t);
}

// Quartiles of the values that are numbers.
function quartiles(values) {
  const v = values.filter((x) => !Number.isNaN(x)).sort((a, b) => a - b);
  return { q1: quantile(v, 0.25), median: quantile(v, 0.5), q3: quantile(v, 0.75) };
}

// The best found after `evaluations` evaluations (the first value before the
// first improvement); trace is [number, value, number, value, ...].
function foundAfter(trace, evaluations) {
  if (!trace.length) return NaN;
  let value = trace[1];
  for (let i = 0; i < trace.length && trace[i] <= evaluations; i += 2) value = trace[i + 1];
  return value;
}

// The figures of one configuration's runs (in seed order), with success at
// `target` (none: null).
export function figures(runs, target) {
  const n = runs.length;
  const out = { runs: n, rows: [], best: quartiles(runs.map((r) => r.best_value)),
    found: quartiles(runs.map((r) => r.found_value)), convergence: [] };
  let successes = 0, effort = 0;
  for (const r of runs) {
    let hit = null;
    if (target !== null) {
      for (let i = 0; i < r.trace.length && hit === null; i += 2) if (r.trace[i + 1] >= target) hit = r.trace[i];
    }
    const success = target !== null && r.found_value >= target;
    successes += success ? 1 : 0;
    effort += success ? hit ?? r.evaluations : r.evaluations;
    out.rows.push({ seed: r.seed, best_x: r.best_x, best_value: r.best_value, evaluations: r.evaluations,
      hit_evaluations: hit, found_x: r.found_x, found_value: r.found_value, found_evaluations: r.found_evaluations });
  }
  if (target !== null) {
    out.target = target;
    out.successes = successes;
    out.success_rate = n > 0 ? successes / n : NaN;
    [out.success_low, out.success_high] = wilson(successes, n);
    out.ert = successes > 0 ? effort / successes : null;
  }
  // History point k of a GA is generation k, made after the first population
  // and k + 1 generations; a climber's comes after the first population and
  // k x PopSize evaluations of its own.
  // (Folded, not spread: a spread of 100000 runs overflows the call stack.)
  const points = runs.reduce((m, r) => Math.max(m, r.points), 0);
  const maxEvaluations = runs.reduce((m, r) => Math.max(m, r.evaluations), 0);
  const at = (k) => runs[0].pop * (k + (runs[0].method === "ga" ? 2 : 1));
  let last = 0;
  for (let k = 0; k < points; ++k) {
    last = Math.min(at(k), maxEvaluations);
    const found = runs.filter((r) => r.points > k).map((r) => foundAfter(r.trace, Math.min(at(k), r.evaluations)));
    out.convergence.push({ step: k, evaluations: last, ...quartiles(found) });
  }
  // A climber whose history ends before its last evaluation: one more point.
  if (points > 0 && last < maxEvaluations)
    out.convergence.push({ step: points, evaluations: maxEvaluations, ...quartiles(runs.map((r) => r.found_value)) });
  return out;
}

// The workers of the experiment under way, for Cancel.
const active = new Map();  // worker -> its promise's reject
let cancelled = false;
export function cancelExperiment() {
  cancelled = true;
  for (const [w, reject] of active) w.terminate(), reject(new Error("cancelled"));
  active.clear();
}

// Runs `seeds` (index order) of one configuration on `workers` workers; each
// worker takes every workers-th seed and reports how many it has done from
// time to time (`progress(n)`, n more). Resolves to the runs in seed order
// and the exact optimum (or null); rejects with the first failure.
async function runAll(bytes, values, seeds, workers, progress) {
  const count = Math.max(1, Math.min(workers, seeds.length));
  const parts = Array.from({ length: count }, (_, k) =>
    seeds.map((seed, index) => ({ index, seed })).filter((_, i) => i % count === k));
  const answers = await Promise.all(
    parts.map(
      (part, k) =>
        new Promise((resolve, reject) => {
          if (cancelled) return reject(new Error("cancelled"));
          const w = new Worker("worker.js");
          active.set(w, reject);
          const end = () => (w.terminate(), active.delete(w));
          w.onmessage = ({ data }) => {
            if (data.done !== undefined) return progress(data.done);
            end();
            resolve(data);
          };
          w.onerror = (e) => (end(), reject(new Error(e.message || "a worker stopped")));
          w.postMessage({ bytes, values, runs: part, optimum: k === 0 });
        }),
    ),
  );
  if (cancelled) throw new Error("cancelled");
  const runs = answers.flatMap((a) => a.runs).sort((a, b) => a.index - b.index);
  const failed = runs.find((r) => r.error);
  if (failed) throw new Error(failed.settings ? failed.error : `the run with seed ${failed.seed} failed: ${failed.error}`);
  return { runs, optimum: answers[0].optimum };
}

// Checks the experiment's own boxes; a message, or null.
export function checkExperiment({ runs, firstSeed, gap }) {
  if (!/^\d+$/.test(runs) || Number(runs) < 1 || Number(runs) > 100000)
    return `Runs '${runs}' is not a whole number from 1 to 100000`;
  if (!/^\d+$/.test(firstSeed) || Number(firstSeed) > 4294967295)
    return `First seed '${firstSeed}' is not a whole number from 0 to 4294967295`;
  if (Number(firstSeed) + Number(runs) - 1 > 4294967295)
    return `${runs} runs from seed ${firstSeed} on would pass seed 4294967295`;
  if (gap !== "" && !(/^[+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(gap) && Number.isFinite(Number(gap))))
    return `Gap below f* '${gap}' is not a number of at least 0`;
  return null;
}

// Runs A and B; resolves to {A, B} figures (see figures()), each with its
// optimum; rejects with the first failure.
export async function experiment({ bytes, a, b, runs, firstSeed, gap, workers, progress = () => {} }) {
  const seeds = Array.from({ length: runs }, (_, i) => (firstSeed + i) >>> 0);
  const result = {};
  cancelled = false;
  for (const [name, values] of [["A", a], ["B", b]]) {
    let done, optimum;
    try {
      ({ runs: done, optimum } = await runAll(bytes, values, seeds, workers, progress));
    } catch (e) {
      throw cancelled ? e : new Error(`${name}: ${e.message}`);
    }
    const target = gap === null || optimum === null ? null : optimum - gap;
    result[name] = { optimum, ...figures(done, target) };
  }
  return result;
}

const number = (v) => (v === null || v === undefined || Number.isNaN(v) ? "–" : Number.isFinite(v) ? String(Number(v.toPrecision(8))) : String(v));
const percent = (v) => (Number.isNaN(v) ? "–" : `${(100 * v).toFixed(1)} %`);
const cell = (tag, text, title) => {
  const e = document.createElement(tag);
  e.textContent = text;
  if (title) e.title = title;
  return e;
};

let chart;
// The page's Run: checks the boxes, runs, and shows the figures and the chart.
export async function runExperiment({ bytes, a, b, runsText, seedText, gapText, workers, out, chart: where, button,
  cancel }) {
  const problem = checkExperiment({ runs: runsText, firstSeed: seedText, gap: gapText });
  if (problem) {
    out.textContent = problem;
    return null;
  }
  const runs = Number(runsText), firstSeed = Number(seedText), gap = gapText === "" ? null : Number(gapText);
  const used = Math.min(workers, runs);
  let made = 0;
  const say = () => (out.textContent = `running on ${used} worker${used > 1 ? "s" : ""}: ${made} of ${2 * runs} runs`);
  say();
  button.disabled = true;
  cancel.disabled = false;
  const t = performance.now();
  let result;
  try {
    result = await experiment({ bytes, a, b, runs, firstSeed, gap, workers, progress: (n) => ((made += n), say()) });
  } catch (e) {
    out.textContent = e.message === "cancelled" ? `Cancelled after ${made} of ${2 * runs} runs: no figures.` : e.message;
    return null;
  } finally {
    button.disabled = false;
    cancel.disabled = true;
  }
  // A row per configuration: its successes and what its runs reached.
  const table = document.createElement("table");
  table.id = "expTable";
  const head = table.createTHead().insertRow();
  for (const [text, title] of [["", ""], ["runs", ""], ["successes", "runs whose best found reached f* − gap"],
    ["success rate", ""], ["95 % Wilson interval", "of the success rate"],
    ["ERT", "expected running time: evaluations per success"], ["f* − gap", "the target"],
    ["median final best", "of the best value each run shows at its end"],
    ["median best found", "of the best value each run found at any evaluation"]]) head.append(cell("th", text, title));
  const body = table.createTBody();
  for (const name of ["A", "B"]) {
    const r = result[name], row = body.insertRow();
    const hasTarget = r.successes !== undefined;
    row.append(cell("td", name), cell("td", String(r.runs)),
      cell("td", hasTarget ? String(r.successes) : "–"),
      cell("td", hasTarget ? percent(r.success_rate) : "–"),
      cell("td", hasTarget ? `${percent(r.success_low)} – ${percent(r.success_high)}` : "–"),
      cell("td", hasTarget ? number(r.ert) : "–"),
      cell("td", hasTarget ? number(r.target) : "–"),
      cell("td", number(r.best.median)), cell("td", number(r.found.median)));
  }
  out.replaceChildren(table);
  const notes = [];
  if (gap !== null && (result.A.successes === undefined || result.B.successes === undefined))
    notes.push("No success rate where there is no exact optimum: real coding on the GA, or more than 22 bits.");
  notes.push(`${2 * runs} runs in ${((performance.now() - t) / 1000).toFixed(1)} s on ${used} worker${used > 1 ? "s" : ""}: ` +
    `the figures of allelon-batch --runs ${runs} --seed ${firstSeed}${gap === null ? "" : ` --target-gap ${gapText}`} ` +
    "with A's options, and with A's changed by B's.");
  out.append(cell("div", notes.join("\n")));

  // The median best found so far against the evaluations made, A and B on
  // one axis of evaluations.
  const xs = [...new Set([...result.A.convergence, ...result.B.convergence].map((p) => p.evaluations))].sort((p, q) => p - q);
  const line = (c) => {
    const m = new Map(c.map((p) => [p.evaluations, p.median]));
    return xs.map((x) => (m.has(x) && Number.isFinite(m.get(x)) ? m.get(x) : null));
  };
  chart?.destroy();
  chart = new uPlot(
    {
      width: where.clientWidth || 600,
      height: 240,
      cursor: { show: false },
      legend: { live: false },
      scales: { x: { time: false } },
      axes: [{ label: "evaluations" }, { label: "median best so far", size: 70 }],
      series: [{ label: "evaluations" }, { label: "A", stroke: "#e00000", spanGaps: true },
        { label: "B", stroke: "#0040e0", spanGaps: true }],
    },
    [xs, line(result.A.convergence), line(result.B.convergence)],
    where,
  );
  return result;
}

// One core per worker: runs the seeds it is given to the end, as the batch
// runner's experiment runs them (each from a fresh generator, counting every
// evaluation), and sends back each run's row: its final best point, its
// evaluations, the best found and the trace of the best found, the number of
// history points. With `optimum`, also the exact optimum of the grid.
import { Allelon } from "./allelon.js";

// A single-precision value from its shortest text (nan, inf, -inf included).
const single = (text) => Math.fround(text === "inf" ? Infinity : text === "-inf" ? -Infinity : Number(text));

onmessage = async ({ data }) => {
  const core = await Allelon.create(data.bytes);
  core.countEvaluations(true);
  const runs = [];
  let optimum, done = 0, toldAt = performance.now();
  for (const { index, seed } of data.runs) {
    // How many runs are done, a few times a second.
    if (performance.now() - toldAt > 200) {
      postMessage({ done });
      done = 0;
      toldAt = performance.now();
    }
    if (!core.settings(data.values) || !core.draw(seed)) {
      runs.push({ index, seed, error: core.message, settings: true });
      break;
    }
    if (data.optimum && optimum === undefined) optimum = core.x.allelon_optimum() ? core.points(1).y[0] : null;
    if (!core.start()) {
      runs.push({ index, seed, error: core.message });
      break;
    }
    while (core.step(1000));
    if (core.message) {
      runs.push({ index, seed, error: core.message });
      break;
    }
    const s = core.state();
    const f = core.found();
    runs.push({
      index,
      seed,
      best_x: single(s.best_x),
      best_value: single(s.best_value),
      evaluations: f.evaluations,
      found_x: f.found_x,
      found_value: f.found_value,
      found_evaluations: f.found_evaluations,
      trace: Array.from(f.trace),
      points: core.historyLength(),
      pop: Number(s.population_size),
      method: data.values.method ?? "ga",
    });
    ++done;
  }
  postMessage({ done });
  postMessage({ runs, optimum: optimum ?? null });
};

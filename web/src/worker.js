// One core per worker: runs the seeds it is given to the end and sends back
// each run's best value, whether it reached the optimum, and its best-so-far
// line.
import { Allelon } from "./allelon.js";

onmessage = async ({ data }) => {
  const core = await Allelon.create(data.bytes);
  const out = [];
  for (const seed of data.seeds) {
    if (!core.settings(data.values) || !core.draw(seed)) {
      out.push({ seed, error: core.message });
      continue;
    }
    const target = core.x.allelon_optimum() ? core.points(1).y[0] : null;
    if (!core.start()) {
      out.push({ seed, error: core.message });
      continue;
    }
    while (core.step(1000));
    const s = core.state();
    const rows = core.history(0);
    const best = [];
    for (let i = 0; i < rows.length; i += 3) best.push(Math.max(rows[i + 1], best.length ? best[best.length - 1] : -Infinity));
    const value = Number(s.best_value);
    out.push({ seed, value, success: target !== null && value >= target, best, error: core.message || null });
    core.reset();
  }
  postMessage(out);
};

// The experiment: many seeded runs of A and of B spread over Web Workers (one
// core each), then each one's success rate with its Wilson interval and the
// median best-so-far line.
import uPlot from "uplot";

// Wilson score interval of successes/n at 95 %.
export function wilson(successes, n, z = 1.959964) {
  if (n <= 0) return [0, 1];
  const p = successes / n, z2 = z * z;
  const centre = (p + z2 / (2 * n)) / (1 + z2 / n);
  const half = (z * Math.sqrt((p * (1 - p)) / n + z2 / (4 * n * n))) / (1 + z2 / n);
  return [successes === 0 ? 0 : Math.max(0, centre - half), successes === n ? 1 : Math.min(1, centre + half)];
}

function median(values) {
  const v = values.filter(Number.isFinite).sort((a, b) => a - b);
  if (!v.length) return null;
  const m = v.length >> 1;
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

async function runAll(bytes, values, seeds) {
  const workers = Math.max(1, Math.min(navigator.hardwareConcurrency || 2, seeds.length));
  const parts = Array.from({ length: workers }, (_, k) => seeds.filter((_, i) => i % workers === k));
  const results = await Promise.all(
    parts.map(
      (part) =>
        new Promise((resolve, reject) => {
          const w = new Worker("worker.js");
          w.onmessage = ({ data }) => (w.terminate(), resolve(data));
          w.onerror = (e) => (w.terminate(), reject(e));
          w.postMessage({ bytes, values, seeds: part });
        }),
    ),
  );
  return results.flat().sort((a, b) => a.seed - b.seed);
}

let chart;
export async function runExperiment({ bytes, a, b, runs, firstSeed, out, chart: where }) {
  const seeds = Array.from({ length: Math.max(1, runs) }, (_, i) => (firstSeed + i) >>> 0);
  out.textContent = "running…";
  const t = performance.now();
  const [ra, rb] = [await runAll(bytes, a, seeds), await runAll(bytes, b, seeds)];
  const lines = [];
  const medians = [];
  for (const [name, r] of [["A", ra], ["B", rb]]) {
    const errors = r.filter((x) => x.error);
    const ok = r.filter((x) => !x.error);
    const s = ok.filter((x) => x.success).length;
    const [lo, hi] = wilson(s, ok.length);
    lines.push(`${name}: ${s} of ${ok.length} runs reached the optimum (${((100 * s) / Math.max(1, ok.length)).toFixed(1)} %, 95 % interval ${(100 * lo).toFixed(1)} – ${(100 * hi).toFixed(1)} %); median best value ${median(ok.map((x) => x.value))}` +
      (errors.length ? `; ${errors.length} failed: ${errors[0].error}` : ""));
    const length = Math.max(0, ...ok.map((x) => x.best.length));
    medians.push(Array.from({ length }, (_, i) => median(ok.map((x) => x.best[Math.min(i, x.best.length - 1)]))));
  }
  lines.push(`${2 * seeds.length} runs in ${((performance.now() - t) / 1000).toFixed(1)} s`);
  out.innerText = lines.join("\n");
  const length = Math.max(medians[0].length, medians[1].length);
  const data = [Array.from({ length }, (_, i) => i), medians[0], medians[1]];
  chart?.destroy();
  chart = new uPlot(
    {
      width: where.clientWidth || 600,
      height: 220,
      scales: { x: { time: false } },
      axes: [{ label: "history point" }, { label: "median best so far" }],
      series: [{}, { label: "A", stroke: "#e00000" }, { label: "B", stroke: "#0040e0" }],
    },
    data,
    where,
  );
}

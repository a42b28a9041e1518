// Runs every configuration of configs.txt with several seeds in the batch
// runner and in the WebAssembly module (under node), and compares the
// history rows and the result byte for byte.
// Usage: node compare_native.mjs ALLELON_BATCH ALLELON_WASM [SEEDS_PER_LINE]
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Allelon, settingsFromArgs } from "../src/allelon.js";

const here = dirname(fileURLToPath(import.meta.url));
const [batch, wasmPath, seedsText = "3"] = process.argv.slice(2);
const files = join(here, "../../bench/same_results_files");
const lines = readFileSync(join(here, "configs.txt"), "utf8").split("\n").filter((l) => l && !l.startsWith("#"));
const bytes = readFileSync(wasmPath);
const tmp = mkdtempSync(join(tmpdir(), "allelon-web-"));
process.on("exit", () => rmSync(tmp, { recursive: true, force: true }));
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"]) process.on(signal, () => process.exit(1));
const seeds = Number(seedsText);

// What the page does for one run; the history and the result line. One
// module serves every run, as in the page: a run must not depend on the one
// before.
const core = await Allelon.create(bytes);
async function webRun(args, seed) {
  const { values, run } = settingsFromArgs(args);
  if (!core.settings(values)) throw new Error(core.message);
  const ok = run.load ? core.load(seed, readFileSync(run.load, "latin1")) : core.draw(seed);
  if (!ok || !core.start()) return { error: core.message };
  while (core.step(1000));
  if (core.message) return { error: core.message };
  const s = core.state();
  return { history: core.historyCsv(), result: `seed,best_x,best_value\n${seed},${s.best_x},${s.best_value}\n` };
}

function nativeRun(args, seed) {
  const history = join(tmp, "history.csv");
  try {
    const result = execFileSync(batch, ["--seed", String(seed), ...args, "--history", history], {
      encoding: "latin1",
      stdio: ["ignore", "pipe", "pipe"],
    });
    return { history: readFileSync(history, "latin1"), result };
  } catch (e) {
    return { error: String(e.stderr ?? e) };
  }
}

let runs = 0, differ = 0, rows = 0;
let web_ms = 0, native_ms = 0;
for (const line of lines) {
  const args = line.replaceAll("@FILES@", files).split(/\s+/);
  for (let k = 0; k < seeds; ++k) {
    const seed = (2654435761 * (runs + 1)) >>> 0;
    let t = performance.now();
    const n = nativeRun(args, seed);
    native_ms += performance.now() - t;
    t = performance.now();
    const w = await webRun(args, seed);
    web_ms += performance.now() - t;
    ++runs;
    if (n.error || w.error) {
      // The same refusal: the batch runner's message ends with the page's.
      if (n.error && w.error && n.error.trim().endsWith(w.error)) continue;
      console.log(`error     --seed ${seed} ${line}\n  native: ${n.error}\n  web: ${w.error}`);
      ++differ;
      continue;
    }
    rows += n.history.split("\n").length - 2;
    const same = n.history === w.history && n.result === w.result;
    if (!same) {
      ++differ;
      const a = n.history.split("\n"), b = w.history.split("\n");
      const at = a.findIndex((r, i) => r !== b[i]);
      console.log(`differ    --seed ${seed} ${line}\n  row ${at}: native ${a[at]} | web ${b[at]}\n  ${n.result.trim()} | ${w.result.trim()}`);
    }
  }
}
console.log(`${runs} runs (${lines.length} configurations x ${seeds} seeds), ${rows} history rows: ${runs - differ} the same, ${differ} differ`);
console.log(`time: native ${(native_ms / 1000).toFixed(1)} s (processes), web ${(web_ms / 1000).toFixed(1)} s (module, node)`);
process.exit(differ === 0 ? 0 : 1);

// The built page in headless Chromium, served from 127.0.0.1: it runs every
// configuration of configs.txt (with a few seeds) through its own panel and
// buttons, and each history row and result must be the batch runner's, byte
// for byte. Then its experiment (A vs B over Web Workers), with one worker and
// with several: every run row, the successes, their Wilson interval, the
// medians and the median best found so far must be the batch runner's
// (--runs, --summary, --convergence) for the same options. Then a screenshot
// of the page after a default run and, with a second name, of the experiment,
// and a run started by a link that carries its settings.
// A browser that quits, a page that fails, or no answer within
// PAGE_TEST_TIMEOUT seconds (600) fails the test; it never waits for ever.
// Usage: node page_test.mjs ALLELON_BATCH SITE_DIR [SCREENSHOT.png [EXPERIMENT.png]] [SEEDS_PER_LINE]
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { settingsFromArgs } from "../src/allelon.js";

const here = dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const seedsText = /^\d+$/.test(argv.at(-1) ?? "") && argv.length > 2 ? argv.pop() : "2";
const [batch, siteArg, screenshot, experimentShot] = argv;
const site = resolve(siteArg);
const files = join(here, "../../bench/same_results_files");
const lines = readFileSync(join(here, "configs.txt"), "utf8").split("\n").filter((l) => l && !l.startsWith("#"));
const tmp = mkdtempSync(join(tmpdir(), "allelon-page-"));
// The temporary folder (the browsers' profiles) goes however this ends.
// On a signal the browsers are killed first, so that none writes into it.
const browsers = new Set();
process.on("exit", () => {
  for (const b of browsers) end(b, "SIGKILL");
  try {
    // Retried while a browser killed just now still writes its profile.
    rmSync(tmp, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.log(`page-test: ${tmp} is left: ${e.message}`);
  }
});
for (const signal of ["SIGTERM", "SIGINT", "SIGHUP"])
  process.on(signal, async () => {
    const gone = [...browsers].map((b) => new Promise((r) => (b.exitCode !== null || b.signalCode !== null ? r() : b.on("exit", r))));
    for (const b of browsers) end(b, "SIGKILL");
    await Promise.race([Promise.all(gone), new Promise((r) => setTimeout(r, 3000))]);
    process.exit(1);
  });
// Spawns a browser that the signal handlers know of, in a process group of
// its own: its helper processes (renderers, the crash handler) outlive it for
// a moment and write into its profile, so they are ended with it.
function browse(args, options) {
  // TMPDIR: its singleton socket folder goes with the temporary folder.
  const b = spawn(browser, args, { ...options, detached: true, env: { ...process.env, TMPDIR: tmp } });
  browsers.add(b);
  b.on("exit", () => {
    browsers.delete(b);
    end(b, "SIGKILL");
  });
  return b;
}
const browser = ["chromium", "chromium-browser"].find((b) => {
  try {
    execFileSync("which", [b], { stdio: "ignore" });
    return true;
  } catch {
    return false;
  }
});
if (!browser) throw new Error("no chromium");

// The plan, and the batch runner's answers.
const runs = [], expected = [];
let k = 0;
for (const line of lines) {
  const words = line.split(/\s+/);
  for (let s = 0; s < Number(seedsText); ++s) {
    const seed = (2654435761 * ++k) >>> 0;
    const args = [], run = { seed };
    for (let i = 0; i < words.length; ++i) {
      if (words[i] === "--load") run.load = readFileSync(words[++i].replace("@FILES@", files), "latin1");
      else args.push(words[i]);
    }
    run.args = args;
    // What Save writes, against --save (both refuse real coding).
    run.save = !line.includes("--coding real");
    runs.push(run);
    const history = join(tmp, "history.csv"), saved = join(tmp, "saved.txt");
    rmSync(saved, { force: true });
    try {
      const result = execFileSync(batch, ["--seed", String(seed), ...words.map((w) => w.replace("@FILES@", files)), "--history", history,
        ...(run.save ? ["--save", saved] : [])], {
        encoding: "latin1",
        stdio: ["ignore", "pipe", "pipe"],
      });
      expected.push({ history: readFileSync(history, "latin1"), saved: run.save ? readFileSync(saved, "latin1") : null, result, line });
    } catch (e) {
      expected.push({ error: String(e.stderr), line });
    }
  }
}

// The experiments: the batch runner's options for A and B's changes to
// them (as the page's box B takes them), its
// --runs, --seed and --target-gap (empty: none), and the worker counts to
// run each with.
const experiments = [
  // Cancelled half-way (checked first: the experiments after it must be right).
  { a: ["--generations", "2000"], b: [], runs: 2000, seed: 1, gap: "0", workers: [2], cancel: true },
  // 4 and 3 successes of 20: where the Wilson bound's two textbook forms differ in the last bit.
  { a: ["--generations", "10", "--pop", "10"], b: ["--selection", "tournament"], runs: 20, seed: 1, gap: "0",
    workers: [1, 3] },
  { a: ["--method", "sahc", "--evals", "100"], b: ["--method", "rmhc", "--evals", "100"], runs: 12, seed: 7, gap: "0",
    workers: [1, 4] },
  { a: ["--coding", "real"], b: ["--coding", "real", "--real-crossover", "undx"], runs: 6, seed: 4294967290, gap: "",
    workers: [2] },
  { a: ["--sharing", "--pop", "20"], b: ["--no-elite", "--mutation", "0.29", "--pop", "20"], runs: 10, seed: 3, gap: "1",
    workers: [1, 2] },
  // f is not a number left of 20 and -inf at 20: such values rank below every number.
  { a: ["--expr", "log(x-20)", "--pop", "10", "--generations", "30"], b: ["--coding", "gray"], runs: 9, seed: 11,
    gap: "0.01", workers: [1, 3] },
  // A setting that does not convert: no figures, the batch runner's message.
  { a: [], b: ["--mutation", "abc"], runs: 3, seed: 1, gap: "0", workers: [2] },
];
// A's options with B's changes, as the batch runner's options.
const changed = (a, b) =>
  Object.entries({ ...settingsFromArgs(a).values, ...settingsFromArgs(b).values }).flatMap(([k, v]) =>
    k === "elite" || k === "sharing" ? [v === "1" ? `--${k}` : `--no-${k}`] : [`--${k}`, v]);
const csv = (text) => {
  const [head, ...rows] = text.trim().split("\n").map((l) => l.split(","));
  return rows.map((r) => Object.fromEntries(head.map((h, i) => [h, r[i]])));
};
const nativeExperiments = experiments.map((e) => e.cancel ? null :
  Object.fromEntries(
    ["A", "B"].map((name) => {
      const summary = join(tmp, "summary.csv"), convergence = join(tmp, "convergence.csv");
      let rows;
      try {
        rows = execFileSync(batch, ["--runs", String(e.runs), "--seed", String(e.seed), "--jobs", "2", "--quiet",
        ...(name === "A" ? e.a : changed(e.a, e.b)), ...(e.gap === "" ? [] : ["--target-gap", e.gap]),
        "--summary", summary, "--convergence", convergence], { encoding: "latin1", stdio: ["ignore", "pipe", "pipe"] });
      } catch (err) {
        return [name, { error: String(err.stderr).trim() }];
      }
      return [name, { rows: csv(rows), summary: csv(readFileSync(summary, "latin1"))[0],
        convergence: csv(readFileSync(convergence, "latin1")) }];
    }),
  ),
);

// The page's experiment figures against the batch runner's files: a list of
// the differences (none: the same).
function experimentDifferences(page, native) {
  const out = [];
  // A figure as the batch runner writes it ("" none, nan, inf) and as the page sends it.
  const value = (t) => (t === "" || t === undefined || t === null ? null : t === "nan" ? NaN : t === "inf" ? Infinity : t === "-inf" ? -Infinity : Number(t));
  const same = (a, b) => (a === null || b === null ? a === b : Object.is(a, b) || (Number.isNaN(a) && Number.isNaN(b)) || a === b);
  // The run rows' points are single precision, written as the shortest text of the single.
  const check = (what, n, p, single = false) => {
    const v = single && value(n) !== null ? Math.fround(value(n)) : value(n);
    if (!same(v, value(p))) out.push(`${what}: allelon-batch ${n}, page ${p}`);
  };
  // A configuration the batch runner refuses: the page gives no figures and
  // names it with the core's message, which the batch runner's ends with.
  const refused = ["A", "B"].find((name) => native[name].error);
  if (refused) {
    const said = page.message?.replace(/^[AB]: /, "") ?? "";
    if (page.A || page.B || !page.message?.startsWith(`${refused}: `) || !said || !native[refused].error.endsWith(said))
      out.push(`${refused}: allelon-batch: ${native[refused].error}; page: ${page.message}`);
    return out;
  }
  for (const name of ["A", "B"]) {
    const w = page[name], n = native[name];
    if (!w) return [`${name}: no figures (${page.message})`];
    if (w.rows.length !== n.rows.length) out.push(`${name}: ${n.rows.length} runs, page ${w.rows.length}`);
    n.rows.forEach((r, i) => {
      for (const k of ["seed", "best_x", "best_value", "evaluations", "hit_evaluations", "found_x", "found_value", "found_evaluations"])
        check(`${name} seed ${r.seed} ${k}`, r[k], w.rows[i]?.[k], /_(x|value)$/.test(k));
    });
    const s = n.summary;
    check(`${name} runs`, s.runs, w.runs);
    for (const k of ["successes", "success_rate", "success_low", "success_high", "ert"]) check(`${name} ${k}`, s[k], w[k] ?? null);
    check(`${name} best_median`, s.best_median, w.best.median);
    check(`${name} found_median`, s.found_median, w.found.median);
    check(`${name} found_q1`, s.found_q1, w.found.q1);
    check(`${name} found_q3`, s.found_q3, w.found.q3);
    if (w.convergence.length !== n.convergence.length)
      out.push(`${name}: ${n.convergence.length} convergence rows, page ${w.convergence.length}`);
    n.convergence.forEach((r, i) => {
      const c = w.convergence[i] ?? {};
      check(`${name} step ${r.step} step`, r.step, c.step);
      check(`${name} step ${r.step} evaluations`, r.evaluations, c.evaluations);
      check(`${name} step ${r.step} found_q1`, r.found_q1, c.q1);
      check(`${name} step ${r.step} found_median`, r.found_median, c.median);
      check(`${name} step ${r.step} found_q3`, r.found_q3, c.q3);
    });
  }
  return out;
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
let report;
const reported = new Promise((r) => (report = r));
const server = createServer((req, res) => {
  if (process.env.PAGE_TEST_LOG) console.error(req.method, req.url);
  const url = new URL(req.url, "http://127.0.0.1");
  if (url.pathname === "/plan.json") {
    res.writeHead(200, { "content-type": "application/json" });
    return res.end(JSON.stringify({ runs, experiments, report: "/report" }));
  }
  if (url.pathname === "/report" && req.method === "POST") {
    let body = "";
    req.on("data", (c) => (body += c));
    req.on("end", () => (res.end("ok"), report(JSON.parse(body))));
    return;
  }
  const path = join(site, url.pathname === "/" ? "index.html" : url.pathname);
  if (!path.startsWith(site) || !existsSync(path)) return res.writeHead(404).end();
  res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
  res.end(readFileSync(path));
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const base = `http://127.0.0.1:${server.address().port}`;
// Each browser gets a profile of its own: a second one on the same profile
// would hand its page to the first and quit.
const flags = (profile) => ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-extensions",
  `--user-data-dir=${join(tmp, profile)}`];

const t = performance.now();
const timeoutSeconds = Number(process.env.PAGE_TEST_TIMEOUT ?? 600);
const chrome = browse([...flags("runs"), `${base}/?test=/plan.json`], { stdio: ["ignore", "ignore", "pipe"] });
let chromeErr = "";
chrome.stderr.on("data", (d) => (chromeErr = (chromeErr + d).slice(-4000)));
chrome.on("exit", (code, signal) => report({ fatal: `${browser} quit (${signal ?? `exit ${code}`}) before the page reported:\n${chromeErr}` }));
chrome.on("error", (e) => report({ fatal: `${browser} could not be started: ${e.message}` }));
const timeout = setTimeout(() => report({ fatal: `the page sent no results within ${timeoutSeconds} s` }), timeoutSeconds * 1000);
const answer = await reported;
clearTimeout(timeout);
await stop(chrome);
const seconds = (performance.now() - t) / 1000;
const results = answer.runs;

let differ = 0, rows = 0;
if (answer.fatal) {
  console.log(`page-test: ${answer.fatal}`);
  differ = 1;
} else {
  results.forEach((w, i) => {
    const n = expected[i];
    if (n.error || w.error) {
      if (n.error && w.error && n.error.trim().endsWith(w.error)) return;
      ++differ;
      return console.log(`error     --seed ${runs[i].seed} ${n.line}\n  native: ${n.error}\n  page: ${w.error}`);
    }
    rows += n.history.split("\n").length - 2;
    if (n.saved !== w.saved) {
      ++differ;
      return console.log(`differ    --seed ${runs[i].seed} ${n.line}: what Save writes\n  native: ${JSON.stringify(n.saved)}\n  page: ${JSON.stringify(w.saved)}`);
    }
    if (n.history !== w.history || n.result !== w.result) {
      ++differ;
      const a = n.history.split("\n"), b = (w.history ?? "").split("\n");
      const at = a.findIndex((r, j) => r !== b[j]);
      console.log(`differ    --seed ${runs[i].seed} ${n.line}\n  row ${at}: native ${a[at]} | page ${b[at]}`);
    }
  });
  console.log(`page-test: ${runs.length} runs in Chromium (${lines.length} configurations), ${rows} history rows and what Save writes: ` +
    `${runs.length - differ} the same as allelon-batch, ${differ} differ (${seconds.toFixed(1)} s)`);
  experiments.forEach((e, i) => {
    const what = `experiment ${i + 1} (A: ${e.a.join(" ") || "defaults"}; B: ${e.b.join(" ")}; --runs ${e.runs} ` +
      `--seed ${e.seed}${e.gap === "" ? "" : ` --target-gap ${e.gap}`})`;
    const answers = answer.experiments[i];
    if (e.cancel) {
      const a = answers[0], ok = !a.A && /^Cancelled after \d+ of \d+ runs/.test(a.message ?? "") && a.idle;
      if (!ok) ++differ;
      return console.log(`${ok ? "same     " : "differ   "} ${what}, cancelled: ${a.message}${a.idle ? "" : " (Run not ready again)"}`);
    }
    e.workers.forEach((workers, k) => {
      const d = experimentDifferences(answers[k], nativeExperiments[i]);
      if (k > 0 && JSON.stringify(answers[k]) !== JSON.stringify(answers[0])) d.push(`${workers} workers give other figures than ${e.workers[0]}`);
      if (d.length) ++differ;
      console.log(`${d.length ? "differ   " : "same     "} ${what}, ${workers} worker${workers > 1 ? "s" : ""}` +
        d.slice(0, 8).map((x) => `\n  ${x}`).join(""));
    });
  });
}

// A screenshot of `url` into `file` once the page says it is ready (the
// experiment's workers run outside the time a plain --screenshot waits for),
// by a browser of its own driven through its DevTools pipe, and killed when
// it takes longer than two minutes; fails the test when no picture came.
// Without a file, `expression` is evaluated in the page instead and its value returned.
async function shoot(file, url, profile, height, expression) {
  if (file) rmSync(file, { force: true });
  let value;
  const child = browse([...flags(profile), "--remote-debugging-pipe", `--window-size=1280,${height}`, "about:blank"],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const [toBrowser, fromBrowser] = [child.stdio[3], child.stdio[4]];
  const waiting = new Map();
  let id = 0, buffer = Buffer.alloc(0), quit;
  const quitted = new Promise((r) => (quit = r));
  child.on("exit", () => quit(new Error(`${browser} quit`)));
  child.on("error", (e) => quit(e));
  toBrowser.on("error", () => {});
  fromBrowser.on("data", (d) => {
    buffer = Buffer.concat([buffer, d]);
    for (let end; (end = buffer.indexOf(0)) >= 0; buffer = buffer.subarray(end + 1)) {
      const message = JSON.parse(buffer.subarray(0, end).toString());
      waiting.get(message.id)?.(message);
      waiting.delete(message.id);
    }
  });
  const send = (method, params = {}, sessionId) =>
    Promise.race([quitted.then((e) => Promise.reject(e)), new Promise((resolve, reject) => {
      const n = ++id;
      waiting.set(n, (m) => (m.error ? reject(new Error(`${method}: ${m.error.message}`)) : resolve(m.result)));
      toBrowser.write(JSON.stringify({ id: n, method, params, sessionId }) + "\0");
    })]);
  const timer = setTimeout(() => end(child, "SIGKILL"), 120000);
  try {
    const { targetId } = await send("Target.createTarget", { url });
    const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
    for (;;) {
      const { result } = await send("Runtime.evaluate", { expression: "document.body?.dataset.ready === '1'", returnByValue: true },
        sessionId);
      if (result.value) break;
      await new Promise((r) => setTimeout(r, 200));
    }
    if (file) {
      const { data } = await send("Page.captureScreenshot", { format: "png" }, sessionId);
      writeFileSync(file, Buffer.from(data, "base64"));
      console.log(`page-test: screenshot in ${file}`);
    } else {
      ({ result: { value } } = await send("Runtime.evaluate", { expression, returnByValue: true }, sessionId));
    }
  } catch (e) {
    console.log(`page-test: ${file ? `no screenshot in ${file}` : `${url} gave no answer`}: ${e.message}`);
    ++differ;
  }
  clearTimeout(timer);
  await stop(child);
  return value;
}
// A link with settings (a + in the expression written %2B) makes the batch
// runner's run of those options.
{
  const options = ["--expr", "x*sin(x)+1", "--low", "0", "--high", "40", "--bits", "12", "--no-elite", "--coding", "gray"];
  const history = join(tmp, "link.csv");
  execFileSync(batch, ["--seed", "7", ...options, "--history", history], { stdio: "ignore" });
  const query = "expr=x*sin(x)%2B1&low=0&high=40&bits=12&elite=0&coding=gray&seed=7&run=1";
  const page = await shoot(null, `${base}/?${query}`, "link", 800, "allelonPage.historyCsv()");
  const same = page === readFileSync(history, "latin1");
  if (!same) ++differ;
  console.log(`${same ? "same     " : "differ   "} link ?${query} and allelon-batch --seed 7 ${options.join(" ")}`);
}

// The buttons after a run that was never stopped, as the window leaves them:
// only Reset is on (Save comes with a first stop, draw and Load with Reset).
{
  const ids = ["draw", "start", "stop", "step", "reset", "load", "save"];
  const got = await shoot(null, `${base}/?seed=1&run=1`, "buttons", 800,
    `JSON.stringify(${JSON.stringify(ids)}.map((id) => document.getElementById(id).disabled))`);
  const want = JSON.stringify([true, true, true, true, false, true, true]);
  const same = got === want;
  if (!same) ++differ;
  console.log(`${same ? "same     " : "differ   "} buttons after a run: ${ids.join(" ")} disabled ${got}, the window's ${want}`);
}

// This process serves the pages the browsers load: nothing here may block.
if (screenshot) await shoot(resolve(screenshot), `${base}/?seed=1&run=1`, "screenshot", 1000);
if (experimentShot) await shoot(resolve(experimentShot), `${base}/?seed=1&run=1&experiment=1`, "experiment", 1300);
server.close();
// The temporary folder goes on exit (see above): a browser's helper processes
// may still be writing its profile for a moment after it ended.
process.exit(differ === 0 ? 0 : 1);

// Ends a browser (and waits for it): TERM, then KILL after 10 s.
async function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.on("exit", r));
  end(child, "SIGTERM");
  const timer = setTimeout(() => end(child, "SIGKILL"), 10000);
  await gone;
  clearTimeout(timer);
}

// Sends `signal` to a browser's whole process group.
function end(child, signal) {
  try {
    process.kill(-child.pid, signal);
  } catch {
    // the group is gone already
  }
}

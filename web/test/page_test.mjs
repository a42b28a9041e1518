// The built page in headless Chromium, served from 127.0.0.1: it runs every
// configuration of configs.txt (with a few seeds) through its own panel and
// buttons, and each history row and result must be the batch runner's, byte
// for byte. Then a screenshot of the page after a default run.
// Usage: node page_test.mjs ALLELON_BATCH SITE_DIR [SCREENSHOT.png] [SEEDS_PER_LINE]
import { execFileSync, spawn } from "node:child_process";
import { createServer } from "node:http";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, extname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const [batch, siteArg, screenshot, seedsText = "2"] = process.argv.slice(2);
const site = resolve(siteArg);
const files = join(here, "../../bench/same_results_files");
const lines = readFileSync(join(here, "configs.txt"), "utf8").split("\n").filter((l) => l && !l.startsWith("#"));
const tmp = mkdtempSync(join(tmpdir(), "allelon-page-"));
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
    runs.push(run);
    const history = join(tmp, "history.csv");
    try {
      const result = execFileSync(batch, ["--seed", String(seed), ...words.map((w) => w.replace("@FILES@", files)), "--history", history], {
        encoding: "latin1",
        stdio: ["ignore", "pipe", "pipe"],
      });
      expected.push({ history: readFileSync(history, "latin1"), result, line });
    } catch (e) {
      expected.push({ error: String(e.stderr), line });
    }
  }
}

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };
let report;
const reported = new Promise((r) => (report = r));
const server = createServer((req, res) => {
  if (process.env.PAGE_TEST_LOG) console.error(req.method, req.url);
  const url = new URL(req.url, "http://127.0.0.1");
  if (url.pathname === "/plan.json") {
    res.writeHead(200, { "content-type": "application/json" });
    return res.end(JSON.stringify({ runs, report: "/report" }));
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
const chrome = spawn(browser, [...flags("runs"), "--remote-debugging-port=0", `${base}/?test=/plan.json`], { stdio: "ignore" });
const timeout = setTimeout(() => report(null), Number(process.env.PAGE_TEST_TIMEOUT ?? 600) * 1000);
const results = await reported;
clearTimeout(timeout);
chrome.kill();
await new Promise((r) => (chrome.exitCode !== null ? r() : chrome.on("exit", r)));
const seconds = (performance.now() - t) / 1000;

let differ = 0, rows = 0;
if (!results) {
  console.log("page-test: the page sent no results within 10 minutes");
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
    if (n.history !== w.history || n.result !== w.result) {
      ++differ;
      const a = n.history.split("\n"), b = (w.history ?? "").split("\n");
      const at = a.findIndex((r, j) => r !== b[j]);
      console.log(`differ    --seed ${runs[i].seed} ${n.line}\n  row ${at}: native ${a[at]} | page ${b[at]}`);
    }
  });
  console.log(`page-test: ${runs.length} runs in Chromium (${lines.length} configurations), ${rows} history rows: ` +
    `${runs.length - differ} the same as allelon-batch, ${differ} differ (${seconds.toFixed(1)} s)`);
}

if (screenshot) {
  // Spawned, not run synchronously: this process serves the page it loads.
  const shot = spawn(browser, [...flags("screenshot"), "--window-size=1280,1000", "--virtual-time-budget=30000",
    `--screenshot=${resolve(screenshot)}`, `${base}/?seed=1&run=1`], { stdio: "ignore" });
  await new Promise((r) => shot.on("exit", r));
  console.log(`page-test: screenshot of a default run with seed 1 in ${resolve(screenshot)}`);
}
server.close();
rmSync(tmp, { recursive: true, force: true });
process.exit(differ === 0 ? 0 : 1);

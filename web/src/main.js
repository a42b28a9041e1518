// The page: the panel, the buttons and the charts over one run of the core
// (allelon.js), stepped from the browser's animation frames at the chosen
// speed, and the experiment in Web Workers.
import uPlot from "uplot";
import { Allelon, settingsFromArgs } from "./allelon.js";
import { cancelExperiment, runExperiment } from "./experiment.js";
import { runTests } from "./page_test.js";

const $ = (id) => document.getElementById(id);
const settingInputs = [...document.querySelectorAll("[data-setting]")];
const input = (option) => settingInputs.find((e) => e.dataset.setting === option);
const radios = (name) => [...document.querySelectorAll(`input[name="${name}"]`)];
const picked = (name) => radios(name).find((r) => r.checked).value;
const pick = (name, value) => radios(name).forEach((r) => (r.checked = r.value === value));

let core, wasmBytes;
let running = false, paused = false, stepWanted = false, lastStepAt = 0, lastSeed = 0;
let optimum = null;

// --- The panel ----------------------------------------------------------------

function readPanel() {
  const values = {};
  for (const e of settingInputs) values[e.dataset.setting] = e.value;
  for (const name of ["method", "function", "coding", "selection", "real-crossover", "real-mutation"]) values[name] = picked(name);
  values.elite = $("elite").checked ? "1" : "0";
  values.sharing = $("sharing").checked ? "1" : "0";
  return values;
}

// The panel as the page opens: every text and choice at its default.
function defaultPanel() {
  for (let i = 0; i < 18; ++i) {
    const e = input(core.settingOption(i));
    if (e) e.value = core.defaultText(i);
  }
  for (const [name, value] of Object.entries({ method: "ga", function: "input", coding: "binary", selection: "roulette",
    "real-crossover": "blx", "real-mutation": "uniform" })) pick(name, value);
  $("elite").checked = true;
  $("sharing").checked = false;
  updateEnabled();
}

// The batch runner's options onto the default panel (the tests' way in).
// Returns the options it could not set ("--method foo").
function setPanel(args) {
  defaultPanel();
  const { values } = settingsFromArgs(args);
  const refused = [];
  for (const [k, v] of Object.entries(values)) {
    if (input(k)) input(k).value = v;
    else if (k === "elite" || k === "sharing") $(k).checked = v === "1";
    else if (radios(k).some((r) => r.value === v)) pick(k, v);
    else refused.push(`--${k} ${v}`);
  }
  updateEnabled();
  return refused;
}

function updateEnabled() {
  const ga = picked("method") === "ga", real = picked("coding") === "real";
  input("tournament").disabled = picked("selection") !== "tournament";
  input("elite-rate").disabled = !$("elite").checked;
  input("sigma").disabled = !$("sharing").checked;
  input("evals").disabled = ga;
  $("realCrossoverGroup").disabled = !real || !ga;
  $("realMutationGroup").disabled = !real || !ga;
  $("realCrossoverGroup").querySelector("legend").textContent = real ? "RealGA Crossover" : "RealGA Crossover (only real coding)";
  $("realMutationGroup").querySelector("legend").textContent = real ? "RealGA Mutation" : "RealGA Mutation (only real coding)";
  input("undx-sd").disabled = picked("real-crossover") !== "undx";
  input("alpha").disabled = picked("real-crossover") !== "blx";
  input("normal-sd").disabled = picked("real-mutation") !== "normal";
  input("uniform-size").disabled = picked("real-mutation") !== "uniform";
  $("countCaption").textContent = ga ? "Generation    : " : "Evaluation Time : ";
  historyChart?.setAxes?.();
}
document.querySelectorAll("input").forEach((e) => e.addEventListener("change", updateEnabled));

const panelGroups = ["rangeGroup", "parameterGroup", "resultGroup", "sharingGroup", "selectionGroup", "methodGroup",
  "realCrossoverGroup", "realMutationGroup", "codingGroup", "functionGroup"];

function setDrawStates() {
  for (const id of panelGroups) $(id).disabled = true;
  input("expr").disabled = true;
  $("draw").disabled = true;
  $("load").disabled = true;
  $("start").disabled = false;
  $("step").disabled = true;
  $("stop").disabled = true;
  $("reset").disabled = false;
}

function setResetStates() {
  for (const id of panelGroups) $(id).disabled = false;
  input("expr").disabled = false;
  $("draw").disabled = false;
  $("load").disabled = false;
  for (const id of ["start", "step", "stop", "reset", "save"]) $(id).disabled = true;
  $("stop").textContent = "stop";
  $("codingGroup").disabled = picked("method") !== "ga";
  updateEnabled();
}

// --- Messages and the seed ---------------------------------------------------------

function showMessage(text) {
  const m = $("message");
  m.textContent = text;
  m.hidden = !text;
}

function failed() {
  showMessage(core.message);
  if (core.messageSetting >= 0) input(core.settingOption(core.messageSetting))?.focus();
}

function chooseSeed() {
  if (!$("clockSeed").checked) {
    const t = $("seed").value.trim();
    if (!/^\d+$/.test(t) || Number(t) > 4294967295) {
      showMessage(`The seed '${t}' is not a whole number from 0 to 4294967295`);
      return null;
    }
    return Number(t);
  }
  let seed = Math.floor(Date.now() / 1000) >>> 0;
  if (seed <= lastSeed) seed = (lastSeed + 1) >>> 0;
  lastSeed = seed;
  return seed;
}

function showSeed(seed) {
  $("seedShown").textContent = seed === null ? "" : `seed ${seed}${$("clockSeed").checked ? "" : " (fixed)"}`;
  if ($("clockSeed").checked && seed !== null) $("seed").value = String(seed);
}
$("seed").addEventListener("input", () => ($("clockSeed").checked = false));

// --- Charts -------------------------------------------------------------------------

const red = "#e00000", green = "#00a000", magenta = "#d600d6";
let functionChart, historyChart;
let curve = { x: [], y: [] }, population = { x: [], y: [] }, bestPoint = null;
let history = [[], [], []];

function marks(u) {
  const ctx = u.ctx;
  const at = (x, y) => [u.valToPos(x, "x", true), u.valToPos(y, "y", true)];
  ctx.save();
  ctx.fillStyle = green;
  for (let i = 0; i < population.x.length; ++i) {
    if (!Number.isFinite(population.y[i])) continue;
    const [px, py] = at(population.x[i], population.y[i]);
    ctx.fillRect(px - 2, py - 2, 4, 4);
  }
  if (optimum) {
    const [px, py] = at(optimum.x, optimum.y);
    ctx.strokeStyle = magenta;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.moveTo(px, py - 7), ctx.lineTo(px + 7, py), ctx.lineTo(px, py + 7), ctx.lineTo(px - 7, py), ctx.closePath();
    ctx.stroke();
  }
  if (bestPoint && Number.isFinite(bestPoint.y)) {
    const [px, py] = at(bestPoint.x, bestPoint.y);
    ctx.strokeStyle = red;
    ctx.lineWidth = 2;
    ctx.beginPath();
    ctx.arc(px, py, 5, 0, 2 * Math.PI);
    ctx.stroke();
  }
  ctx.restore();
}

function makeCharts() {
  const size = (id) => ({ width: $(id).clientWidth || 420, height: $(id).clientHeight || 260 });
  functionChart = new uPlot(
    {
      ...size("functionChart"),
      legend: { show: false },
      cursor: { show: false },
      scales: { x: { time: false } },
      series: [{}, { label: "f(x)", stroke: red, width: 1.5, points: { show: false } }],
      hooks: { draw: [marks] },
    },
    [[], []],
    $("functionChart"),
  );
  historyChart = new uPlot(
    {
      width: $("historyChart").clientWidth || 300,
      height: 210,
      cursor: { show: false },
      scales: { x: { time: false } },
      axes: [{ label: "generation" }, { label: "fitness" }],
      legend: { live: false },
      series: [{ label: "generation" }, { label: "best", stroke: red, width: 1.5 }, { label: "average", stroke: green, width: 1.5 }],
    },
    [[], [], []],
    $("historyChart"),
  );
}

function render() {
  if (!core) return;
  const n = core.historyLength();
  if (n < history[0].length) history = [[], [], []];
  const rows = core.history(history[0].length);
  for (let i = 0; i < rows.length; i += 3) {
    history[0].push(rows[i]);
    history[1].push(rows[i + 1]);
    history[2].push(Number.isNaN(rows[i + 2]) ? null : rows[i + 2]);
  }
  const s = core.state();
  population = core.population();
  bestPoint = s.point_x !== undefined ? { x: Math.fround(Number(s.point_x)), y: Math.fround(Number(s.point_y)) } : null;
  functionChart.setData([Array.from(curve.x), Array.from(curve.y)]);
  historyChart.setData(history);
  showMarks();
  $("count").textContent = s.count ?? "";
  $("best").textContent = s.best_x !== undefined ? `( ${s.best_x} , ${s.best_value} )` : "";
  const max = Number(s.progress_max);
  $("progress").value = max > 0 ? (100 * Number(s.progress)) / max : 0;
  if (s.roulette_offset) input("roulette-b").dataset.suggested = s.roulette_offset;
}

// The shortest text that reads back to the same single-precision number.
function singleText(v) {
  if (!Number.isFinite(v)) return Number.isNaN(v) ? "nan" : v > 0 ? "inf" : "-inf";
  for (let p = 1; p < 9; ++p) if (Math.fround(Number(v.toPrecision(p))) === v) return String(Number(v.toPrecision(p)));
  return String(Number(v.toPrecision(9)));
}

// What the marks of the function chart are: the diamond with f* and the
// gap to the best found (the best point, or before the run the best of the
// first population), the circle, the population.
function showMarks() {
  const parts = [];
  if (population.x.length) parts.push(`<span class="key" style="color:${green}">■</span> population`);
  if (bestPoint) parts.push(`<span class="key" style="color:${red}">○</span> best point`);
  if (optimum) {
    let best = bestPoint && Number.isFinite(bestPoint.y) ? bestPoint.y : null;
    if (best === null) for (const y of population.y) if (!Number.isNaN(y) && (best === null || y > best)) best = y;
    let text = `optimum f* = ${singleText(optimum.y)}`;
    if (best !== null) text += `, gap ${Number((best === optimum.y ? 0 : optimum.y - best).toPrecision(6))}`;
    parts.push(`<span class="key" style="color:${magenta}">◇</span> <span title="optimum (x*, f*) = (${singleText(optimum.x)}, ${singleText(optimum.y)})">${text}</span>`);
  }
  $("chartNote").innerHTML = parts.join(" &nbsp; ");
}

function newProblem() {
  curve = core.curve();
  optimum = core.x.allelon_optimum() ? (({ x, y }) => ({ x: x[0], y: y[0] }))(core.points(1)) : null;
  history = [[], [], []];
  render();
}

// --- Run control ------------------------------------------------------------------

function draw() {
  const seed = chooseSeed();
  if (seed === null) return false;
  showMessage("");
  if (!core.settings(readPanel())) return failed(), false;
  const ok = core.draw(seed);
  showSeed(seed);
  if (!ok) return failed(), false;
  setDrawStates();
  newProblem();
  return true;
}

function loadText(text) {
  // A file holds bits only: real coding becomes Gray coding.
  if (picked("coding") === "real") pick("coding", "gray");
  const seed = chooseSeed();
  if (seed === null) return false;
  showMessage("");
  if (!core.settings(readPanel())) return failed(), false;
  const ok = core.load(seed, text);
  showSeed(seed);
  if (!ok) {
    failed();
    core.reset();
    setResetStates();
    newProblem();
    return false;
  }
  setDrawStates();
  newProblem();
  return true;
}

function start() {
  showMessage("");
  if (!core.start()) return failed();
  running = true;
  ended = false;
  paused = false;
  stepWanted = false;
  history = [[], [], []];
  // As the window: while a run goes, only stop; Reset and Save come with
  // the first stop.
  $("start").disabled = true;
  $("reset").disabled = true;
  $("stop").disabled = false;
  $("stop").textContent = "stop";
  $("save").disabled = true;
  requestAnimationFrame(drive);
}

// One turn of the driver, once a frame: as many steps as the speed allows
// (as fast as possible: for about 12 ms), then the display.
function drive(now) {
  if (!running) return;
  const speed = Number($("speed").value);
  let more = true;
  if (paused) {
    if (stepWanted) {
      stepWanted = false;
      more = core.step(1);
    }
  } else if (speed === 0) {
    const until = performance.now() + 12;
    while (more && performance.now() < until) more = core.step(16);
  } else if (now - lastStepAt >= 1000 / speed) {
    lastStepAt = now;
    more = core.step(1);
  }
  render();
  if (!more) {
    running = false;
    if (core.message) showMessage(core.message);
    finished();
    return;
  }
  requestAnimationFrame(drive);
}

let finishWaiters = [];
let ended = false;
// As the window: after the finish step stop and step are off and Reset on;
// Save stays as it was (on only if the run was stopped once), and stop keeps
// its caption. A run that ended without its finish step (an error, or nothing
// to run) leaves the controls as they were; stop then enables Reset and Save.
function finished() {
  ended = true;
  if (core.state().finished === "1") {
    $("stop").disabled = true;
    $("step").disabled = true;
    $("reset").disabled = false;
  }
  finishWaiters.forEach((f) => f());
  finishWaiters = [];
}

function stopResume() {
  paused = !paused;
  $("save").disabled = false;
  $("reset").disabled = false;
  $("stop").textContent = paused ? "Resume" : "Stop";
  $("step").disabled = !paused;
}

function stepOnce() {
  if (ended) return;  // the run is over: nothing to step
  $("start").disabled = true;
  $("stop").disabled = false;
  $("stop").textContent = "Resume";
  if (!running) {
    paused = true;
    start();
    paused = true;
    $("stop").textContent = "Resume";
    $("step").disabled = false;
  }
  stepWanted = true;
}

function reset() {
  running = false;
  paused = false;
  core.reset();
  setResetStates();
  curve = { x: [], y: [] };
  optimum = null;
  newProblem();
  showSeed(null);
}

function save() {
  const text = core.saveText();
  if (text === null) return showMessage(core.message);
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([text], { type: "text/plain" }));
  a.download = core.saveName();
  a.click();
  setTimeout(() => URL.revokeObjectURL(a.href), 1000);
}

$("draw").onclick = draw;
$("start").onclick = start;
$("stop").onclick = stopResume;
$("step").onclick = stepOnce;
$("reset").onclick = reset;
$("save").onclick = save;
$("load").onclick = () => $("loadFile").click();
$("loadFile").onchange = async () => {
  const file = $("loadFile").files[0];
  if (file) loadText(await file.text());
  $("loadFile").value = "";
};
$("expWorkers").value = String(Math.max(1, navigator.hardwareConcurrency || 2));
function experimentNow() {
  const workers = Number($("expWorkers").value);
  return runExperiment({
    bytes: wasmBytes,
    a: readPanel(),
    b: { ...readPanel(), ...settingsFromArgs($("expB").value.trim().split(/\s+/).filter(Boolean)).values },
    runsText: $("expRuns").value.trim(),
    seedText: $("expSeed").value.trim(),
    gapText: $("expGap").value.trim(),
    workers: Number.isInteger(workers) && workers >= 1 ? Math.min(workers, 64) : 1,
    out: $("expResult"),
    chart: $("expChart"),
    button: $("expRun"),
    cancel: $("expCancel"),
  });
}
$("expRun").onclick = experimentNow;
$("expCancel").onclick = cancelExperiment;

// --- Start-up, and the page's own test --------------------------------------------

const page = {
  setPanel,
  draw,
  loadText,
  start,
  setSeed(seed) {
    $("clockSeed").checked = false;
    $("seed").value = String(seed);
  },
  finished: () => (running ? new Promise((r) => finishWaiters.push(r)) : Promise.resolve()),
  historyCsv: () => core.historyCsv(),
  // What Save writes (null where it refuses, as for real coding).
  saveText: () => core.saveText(),
  state: () => core.state(),
  message: () => $("message").textContent,
  reset,
  // The experiment with the batch runner's options for A and B (over the
  // default panel) and its own boxes; resolves to its figures or null.
  experiment({ a, b, runs, seed, gap, workers }) {
    setPanel(a);
    $("experiment").open = true;
    $("expB").value = b.join(" ");
    $("expRuns").value = String(runs);
    $("expSeed").value = String(seed);
    $("expGap").value = gap;
    $("expWorkers").value = String(workers);
    return experimentNow().then((r) => r ?? { message: $("expResult").textContent });
  },
  cancelExperiment: () => $("expCancel").click(),
  experimentIdle: () => !$("expRun").disabled && $("expCancel").disabled,
};

async function main() {
  try {
    const response = await fetch("allelon.wasm");
    if (!response.ok) throw new Error(`${response.status} ${response.statusText}`);
    wasmBytes = await response.arrayBuffer();
    core = await Allelon.create(wasmBytes);
  } catch (e) {
    showMessage(`The page could not load its WebAssembly module, allelon.wasm (${e.message}). ` +
      "Open the page through a web server, for example python3 -m http.server in its folder (see the README).");
    for (const id of ["draw", "load", "expRun"]) $(id).disabled = true;
    throw e;
  }
  defaultPanel();
  makeCharts();
  setResetStates();
  window.allelonPage = page;
  const params = new URLSearchParams(location.search);
  if (params.has("test")) {
    await runTests(page, params.get("test"));
  } else {
    // A link can carry the panel's settings in the batch runner's words
    // (?method=sahc&expr=x*sin(x)&bits=12&elite=0), a seed, and run=1 to
    // draw and start at once.
    const args = [], unknown = [];
    const names = new Set([...settingInputs.map((e) => e.dataset.setting), "method", "function", "coding", "selection",
      "real-crossover", "real-mutation"]);
    for (const [k, v] of params) {
      if (k === "elite" || k === "sharing") args.push(v === "0" ? `--no-${k}` : `--${k}`);
      else if (names.has(k)) args.push(`--${k}`, v);
      else if (!["seed", "run", "experiment"].includes(k)) unknown.push(k);
    }
    const refused = args.length ? setPanel(args) : [];
    const linkMessage = unknown.length || refused.length ?
      `The link's ${[...unknown.map((k) => `'${k}'`), ...refused.map((o) => `'${o}'`)].join(", ")} ` +
        "set nothing: the panel has no such setting or choice" : "";
    if (params.has("seed")) page.setSeed(params.get("seed"));
    if (params.has("run") && draw()) {
      start();
      await page.finished();
    }
    if (params.has("experiment")) {
      $("experiment").open = true;
      await experimentNow();
    }
    if (linkMessage && $("message").hidden) showMessage(linkMessage);
  }
  document.body.dataset.ready = "1";
}
main().catch((e) => {
  document.body.dataset.ready = "1";
  // The test waits for the page's report: a page that cannot start says so
  // at once.
  const plan = new URLSearchParams(location.search).get("test");
  if (plan !== null) fetch("/report", { method: "POST", body: JSON.stringify({ fatal: String(e?.stack ?? e) }) });
});

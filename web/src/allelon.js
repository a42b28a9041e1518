// One run of the search core in its WebAssembly module: the C API of
// web/wasm/allelon_web.cpp with JavaScript values. Settings are given in the
// batch runner's words ({method: "ga", pop: "50", mutation: "0.29", elite: "1"}),
// so a run here is the run `allelon-batch --seed N` makes with those options.
import { wasiImports } from "./wasi.js";

export class Allelon {
  static async create(bytes, write) {
    let instance;
    const memory = () => instance.exports.memory;
    const imports = { wasi_snapshot_preview1: wasiImports(memory, write) };
    const result = await WebAssembly.instantiate(bytes, imports);
    instance = result.instance ?? result;
    instance.exports._initialize();
    return new Allelon(instance.exports);
  }

  constructor(exports) {
    this.x = exports;
    this.encoder = new TextEncoder();
    this.decoder = new TextDecoder();
  }

  text(ptr) {
    if (!ptr) return null;
    const bytes = new Uint8Array(this.x.memory.buffer, ptr);
    return this.decoder.decode(bytes.subarray(0, bytes.indexOf(0)));
  }
  pass(text) {
    const bytes = this.encoder.encode(text);
    const ptr = this.x.allelon_buffer(bytes.length);
    new Uint8Array(this.x.memory.buffer, ptr, bytes.length + 1).set([...bytes, 0]);
    return ptr;
  }
  // Each call returns true, or false with the message in .message and the
  // setting it is about (an index, or -1) in .messageSetting.
  check(ok) {
    this.message = ok ? "" : this.text(this.x.allelon_message());
    this.messageSetting = ok ? -1 : this.x.allelon_message_setting();
    return !!ok;
  }

  settings(values) {
    const lines = Object.entries(values).map(([k, v]) => `${k}=${v}`).join("\n");
    return this.check(this.x.allelon_settings(this.pass(lines)));
  }
  draw(seed) { return this.check(this.x.allelon_draw(seed >>> 0)); }
  load(seed, text) { return this.check(this.x.allelon_load(seed >>> 0, this.pass(text))); }
  start() { return this.check(this.x.allelon_start()); }
  // Up to n steps; true while the run goes on.
  step(n = 1) {
    const more = this.x.allelon_step(n) === 1;
    if (!more) this.check(this.text(this.x.allelon_message()) === "");
    return more;
  }
  // With true, runs drawn or loaded from now on count their evaluations for
  // found(): what the batch runner's experiments count.
  countEvaluations(on) { this.x.allelon_count_evaluations(on ? 1 : 0); }
  // The run's evaluations, its best found (x, value, the evaluation that
  // first found it) and the trace of the best found: [number, value, ...].
  found() {
    const n = this.x.allelon_found();
    const v = new Float64Array(this.x.memory.buffer, this.x.allelon_found_values(), 4);
    const trace = Float64Array.from(new Float64Array(this.x.memory.buffer, this.x.allelon_found_trace(), 2 * n));
    return { evaluations: v[0], found_x: v[1], found_value: v[2], found_evaluations: v[3], trace };
  }
  running() { return this.x.allelon_running() === 1; }
  reset() { return this.check(this.x.allelon_reset()); }
  saveText() {
    const ptr = this.x.allelon_save_text();
    this.check(ptr !== 0);
    return ptr ? this.text(ptr) : null;
  }
  saveName() { return this.text(this.x.allelon_save_name()); }
  historyCsv() { return this.text(this.x.allelon_history_csv()); }
  state() {
    const out = {};
    for (const line of this.text(this.x.allelon_state()).split("\n")) {
      const eq = line.indexOf("=");
      if (eq > 0) out[line.slice(0, eq)] = line.slice(eq + 1);
    }
    return out;
  }
  points(n) {
    return {
      x: Float32Array.from(new Float32Array(this.x.memory.buffer, this.x.allelon_xs(), n)),
      y: Float32Array.from(new Float32Array(this.x.memory.buffer, this.x.allelon_ys(), n)),
    };
  }
  curve() { return this.points(this.x.allelon_curve()); }
  population() { return this.points(this.x.allelon_population()); }
  // History rows from `from` on, as [step, best, average (NaN: none)] triples.
  history(from = 0) {
    const n = this.x.allelon_history(from);
    return Float64Array.from(new Float64Array(this.x.memory.buffer, this.x.allelon_history_values(), 3 * n));
  }
  historyLength() { return this.x.allelon_history_length(); }
  settingName(i) { return this.text(this.x.allelon_setting_name(i)); }
  settingOption(i) { return this.text(this.x.allelon_setting_option(i)); }
  defaultText(i) { return this.text(this.x.allelon_default_text(i)); }
}

// The batch runner's options (as a list of words) as settings: the same
// table drives a native run and a page's run.
export function settingsFromArgs(args) {
  const values = {}, run = {};
  for (let i = 0; i < args.length; ++i) {
    const a = args[i].replace(/^--/, "");
    if (a === "elite" || a === "sharing") values[a] = "1";
    else if (a === "no-elite" || a === "no-sharing") values[a.slice(3)] = "0";
    else if (a === "seed" || a === "load") run[a] = args[++i];
    else values[a] = args[++i];
  }
  return { values, run };
}

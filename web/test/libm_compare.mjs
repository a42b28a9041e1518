// Counts where wasi-libc's maths (in the WebAssembly build of libm_probe.cpp)
// and glibc's (its native build) differ: in the last bits of the double, and
// after rounding to single precision, which is what a run keeps of f.
// Usage: node libm_compare.mjs NATIVE_PROBE PROBE_WASM [N]
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { wasiImports, ProcessExit } from "../src/wasi.js";

const [native, wasmPath, n = "500000"] = process.argv.slice(2);
const names = ["sin", "cos", "tan", "asin", "acos", "atan", "sinh", "cosh", "tanh", "exp", "log", "log10", "log2",
  "sqrt", "pow(x,0.5)", "pow(x,2)", "pow(x,3.7)", "pow(x,y)"];
const a = new Float64Array(execFileSync(native, [n], { maxBuffer: 1 << 30 }).buffer.slice(0));

const chunks = [];
let instance;
const imports = wasiImports(() => instance.exports.memory, (fd, bytes) => fd === 1 && chunks.push(bytes));
imports.args_sizes_get = (argc, size) => {
  const v = new DataView(instance.exports.memory.buffer);
  v.setUint32(argc, 2, true);
  v.setUint32(size, 6 + n.length + 1, true);
  return 0;
};
imports.args_get = (argv, buf) => {
  const v = new DataView(instance.exports.memory.buffer);
  const text = new TextEncoder().encode(`probe\0${n}\0`);
  new Uint8Array(instance.exports.memory.buffer, buf, text.length).set(text);
  v.setUint32(argv, buf, true);
  v.setUint32(argv + 4, buf + 6, true);
  return 0;
};
({ instance } = await WebAssembly.instantiate(readFileSync(wasmPath), { wasi_snapshot_preview1: imports }));
try {
  instance.exports._start();
} catch (e) {
  if (!(e instanceof ProcessExit) || e.code !== 0) throw e;
}
const all = new Uint8Array(chunks.reduce((s, c) => s + c.length, 0));
let at = 0;
for (const c of chunks) all.set(c, at), (at += c.length);
const b = new Float64Array(all.buffer);
if (a.length !== b.length) throw new Error(`lengths differ: ${a.length} and ${b.length}`);

const per = Number(n);
let doubles = 0, singles = 0;
for (let k = 0; k < names.length; ++k) {
  let d = 0, s = 0;
  for (let i = k * per; i < (k + 1) * per; ++i) {
    const x = a[i], y = b[i];
    if (!(x === y || (Number.isNaN(x) && Number.isNaN(y)) )) ++d;
    if (!(Math.fround(x) === Math.fround(y) || (Number.isNaN(x) && Number.isNaN(y)))) ++s;
  }
  doubles += d;
  singles += s;
  console.log(`${names[k].padEnd(11)} ${per} x: ${d} differ as doubles (${((100 * d) / per).toFixed(2)} %), ${s} after rounding to single`);
}
console.log(`all: ${names.length * per} values: ${doubles} differ as doubles, ${singles} after rounding to single`);

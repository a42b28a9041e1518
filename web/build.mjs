// Bundles the page into OUT_DIR (default ../build-web/site): app.js, the
// experiment's worker.js, the page, its style and uPlot's.
import { build } from "esbuild";
import { copyFileSync, mkdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = resolve(process.argv[2] ?? join(here, "../build-web/site"));
mkdirSync(out, { recursive: true });
const common = { bundle: true, minify: true, format: "esm", target: "es2020", logLevel: "warning" };
await build({ ...common, entryPoints: [join(here, "src/main.js")], outfile: join(out, "app.js") });
await build({ ...common, format: "iife", entryPoints: [join(here, "src/worker.js")], outfile: join(out, "worker.js") });
copyFileSync(join(here, "src/index.html"), join(out, "index.html"));
copyFileSync(join(here, "src/style.css"), join(out, "style.css"));
copyFileSync(join(here, "node_modules/uplot/dist/uPlot.min.css"), join(out, "uPlot.min.css"));

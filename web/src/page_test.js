// The page's own test, run when it is opened with ?test=PLAN: for each run
// of the plan (the batch runner's options, a seed, a file's text for Load)
// the panel is filled in, draw (or Load) and start are pressed, and when the
// run has finished its history rows, as the batch runner writes them, and
// its result go back to the server that gave the plan. Then each experiment
// of the plan, once for each worker count it names, with its figures. A
// failure of the page itself goes back as `fatal`, so that the test stops at
// once instead of waiting for a report.

// Numbers that JSON cannot hold as themselves go as the batch runner's words.
const replacer = (_, v) => (typeof v === "number" && !Number.isFinite(v) ? (Number.isNaN(v) ? "nan" : v > 0 ? "inf" : "-inf") : v);

export async function runTests(page, planUrl) {
  let plan;
  const send = (body) => fetch(plan?.report ?? "/report", { method: "POST", body: JSON.stringify(body, replacer) });
  const fail = (e) => send({ fatal: String(e?.stack ?? e) });
  window.addEventListener("error", (e) => fail(e.error ?? e.message));
  window.addEventListener("unhandledrejection", (e) => fail(e.reason));
  try {
    plan = await (await fetch(planUrl)).json();
    const results = [];
    for (const run of plan.runs) {
      page.reset();
      page.setPanel(run.args);
      page.setSeed(run.seed);
      const ok = run.load !== undefined ? page.loadText(run.load) : page.draw();
      if (ok) page.start();
      await page.finished();
      const s = page.state();
      results.push({
        error: page.message() || null,
        history: ok ? page.historyCsv() : null,
        saved: ok && run.save ? page.saveText() : null,
        result: `seed,best_x,best_value\n${run.seed},${s.best_x},${s.best_value}\n`,
      });
    }
    page.reset();
    const experiments = [];
    for (const e of plan.experiments ?? []) {
      if (e.cancel) {
        // Cancel pressed while the workers run: a message, no figures, and
        // the page ready for the next experiment (within 20 s).
        const running = page.experiment({ ...e, workers: e.workers[0] });
        await new Promise((r) => setTimeout(r, 500));
        page.cancelExperiment();
        const answer = await Promise.race([running, new Promise((r) => setTimeout(() => r({ message: "no answer 20 s after Cancel" }), 20000))]);
        experiments.push([{ ...answer, idle: page.experimentIdle() }]);
        continue;
      }
      const byWorkers = [];
      for (const workers of e.workers) byWorkers.push(await page.experiment({ ...e, workers }));
      experiments.push(byWorkers);
    }
    await send({ runs: results, experiments });
  } catch (e) {
    await fail(e);
  }
}

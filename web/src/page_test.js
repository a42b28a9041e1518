// The page's own test, run when it is opened with ?test=PLAN: for each run
// of the plan (the batch runner's options, a seed, a file's text for Load)
// the panel is filled in, draw (or Load) and start are pressed, and when the
// run has finished its history rows, as the batch runner writes them, and
// its result go back to the server that gave the plan.
export async function runTests(page, planUrl) {
  const plan = await (await fetch(planUrl)).json();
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
      result: `seed,best_x,best_value\n${run.seed},${s.best_x},${s.best_value}\n`,
    });
  }
  await fetch(plan.report, { method: "POST", body: JSON.stringify(results) });
}

// How long the page keeps a user waiting while it plays a long walk: a
// 100,000-key ?keys= walk is played in slices, and between them the page
// must answer. In headless Chromium, each run opens the walk and asks the
// page a small question every 100 ms until the walk is over; the slowest
// answer of the run is its figure (goal: under 1,000 ms). Two or more builds
// of the site side by side, their runs interleaved.
//
//   node bench/page_answer_bench.mjs [--runs N] [--keys N] LABEL=SITE_DIR ...
//
// Needs the browser test's packages (npm ci in tests/web). Prints, per site,
// the median of the runs' slowest answers, their spread (least to
// greatest), and the median of the walks' times.
import { siteArguments } from './site_arguments.mjs';

const testDirectory = new URL('../tests/web/', import.meta.url);
const { serve, serveScript, startBrowser } = await import(new URL('support.mjs', testDirectory));

const usage = 'usage: node bench/page_answer_bench.mjs [--runs N] [--keys N] LABEL=SITE_DIR ...';
const { options, sites } = siteArguments(usage, { runs: 5, keys: 100000 });
const { runs, keys: keyCount } = options;
for (const site of sites) Object.assign(site, { slowest: [], walkMs: [] });
if (!(runs > 0) || !(keyCount > 2000)) {
  console.error(usage + ' (more than 2,000 keys: a shorter walk is over before the page loads)');
  process.exit(2);
}

const servers = [];
const { browser, close } = await startBrowser({ profile: 'torveld-bench-chromium-' });

async function run(site) {
  const page = await browser.newPage();
  try {
    await page.goto(`${site.origin}index.html?keys=${'86'.repeat(keyCount / 2)}`);
    let slowest = 0;
    const started = performance.now();
    for (;;) {
      const asked = performance.now();
      const keys = await page.evaluate(() => document.documentElement.dataset.keys);
      slowest = Math.max(slowest, performance.now() - asked);
      if (keys === 'played') break;
      if (performance.now() - started > 300000) throw new Error(`${site.label}: the walk took over 300 s`);
      await new Promise((wake) => setTimeout(wake, 100));
    }
    const frames = await page.evaluate(() => Number(document.documentElement.dataset.frames));
    if (frames !== keyCount + 1) throw new Error(`${site.label}: ${frames} frames for ${keyCount} keys`);
    site.slowest.push(slowest);
    site.walkMs.push(performance.now() - started);
  } finally {
    await page.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

try {
  for (const site of sites) {
    const { server, origin } = await serve(serveScript, site.directory);
    servers.push(server);
    site.origin = origin;
  }
  for (let r = 0; r < runs; r++) {
    for (let k = 0; k < sites.length; k++) await run(sites[(k + r) % sites.length]);
  }
} finally {
  await close();
  for (const server of servers) server.kill();
}

console.log(`${runs} interleaved runs of a ${keyCount.toLocaleString('en')}-key ?keys= walk: the page's ` +
            'slowest answer meanwhile (goal: under 1,000 ms), median (least..greatest), and the walk\'s time');
for (const site of sites) {
  console.log(`${site.label.padEnd(12)} slowest answer ${median(site.slowest).toFixed(0)} ms ` +
              `(${Math.min(...site.slowest).toFixed(0)}..${Math.max(...site.slowest).toFixed(0)})  ` +
              `walk ${(median(site.walkMs) / 1000).toFixed(1)} s` +
              (median(site.slowest) < 1000 ? '' : '  OVER THE GOAL'));
}

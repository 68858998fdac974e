// The time of one key inside the page, in headless Chromium: the page's own
// key handler (a keydown event dispatched in the page), the key's Step and
// the screen put onto the canvas; and the same with the frame hash the
// browser test keeps (torveldPage.hashedWalk, tests/web/page_hooks.js). Two or more builds of the
// site side by side, each in its own tab of one browser, their runs
// interleaved, so the machine's noise falls on all of them alike.
//
//   node bench/page_key_bench.mjs [--runs N] [--keys N] LABEL=SITE_DIR ...
//
// e.g. `node bench/page_key_bench.mjs main=/tmp/main-site new=build-web`.
// Needs the browser test's packages (npm ci in tests/web). Prints, per site,
// the median of the runs and their spread (least to greatest), in ms per
// key, and the median ratio of each site's runs to the first site's run of
// the same round.
/* global torveldPage */  // set up in the page by page_hooks.js
import { siteArguments } from './site_arguments.mjs';

const testDirectory = new URL('../tests/web/', import.meta.url);
const { newPage, pageWalking, serve, serveScript, startBrowser } = await import(new URL('support.mjs', testDirectory));

const { options, sites } = siteArguments('usage: node bench/page_key_bench.mjs [--runs N] [--keys N] LABEL=SITE_DIR ...',
                                        { runs: 15, keys: 2000 });
const { runs, keys: keyCount } = options;

// A walk over the sample world: steps, turns both ways, steps into walls.
function walkKeys(count, seed) {
  const choices = [['Digit8', '8'], ['Digit8', '8'], ['Digit8', '8'], ['Digit2', '2'],
                   ['Digit4', '4'], ['Digit6', '6'], ['Digit6', '6']];
  let state = seed;
  return Array.from({ length: count }, () => {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    return choices[(state >> 8) % choices.length];
  });
}
const presses = walkKeys(keyCount, 5);
const keyText = presses.map(([, text]) => text).join('');

const servers = [];
const { browser, close } = await startBrowser({ profile: 'torveld-bench-chromium-' });

// One run: the walk from the start as key events, then as a hashed walk.
const run = (page) => page.evaluate((keys, text) => {
  document.getElementById('restart').click();
  const started = performance.now();
  for (const [code, key] of keys) {
    window.dispatchEvent(new KeyboardEvent('keydown', { code, key, bubbles: true, cancelable: true }));
    window.dispatchEvent(new KeyboardEvent('keyup', { code, key, bubbles: true }));
  }
  const keyMs = (performance.now() - started) / keys.length;
  const frames = torveldPage.frames();
  const hashStarted = performance.now();
  const hashes = torveldPage.hashedWalk(text);
  const hashedMs = (performance.now() - hashStarted) / text.length;
  return { keyMs, hashedMs, frames, hashes: hashes.length, last: hashes.at(-1) };
}, presses, keyText);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

try {
  for (const site of sites) {
    const { server, origin } = await serve(serveScript, site.directory);
    servers.push(server);
    site.page = await newPage(browser);
    await site.page.setViewport({ width: 960, height: 720 });
    await site.page.goto(origin);
    await pageWalking(site.page);
    site.keyMs = [];
    site.hashedMs = [];
    await run(site.page);  // warm: the module compiled by the optimising tier
  }
  for (let r = 0; r < runs; r++) {
    // Each round in another order, so no site always runs first.
    const order = sites.map((_, i) => (i + r) % sites.length);
    for (const i of order) {
      const site = sites[i];
      await site.page.bringToFront();
      const result = await run(site.page);
      if (result.frames !== keyCount + 1 || result.hashes !== keyCount + 1) {
        throw new Error(`${site.label}: ${result.frames} frames and ${result.hashes} hashes for ${keyCount} keys`);
      }
      site.last = result.last;
      site.keyMs.push(result.keyMs);
      site.hashedMs.push(result.hashedMs);
    }
  }
} finally {
  await close();
  for (const server of servers) server.kill();
}

if (sites.some((site) => site.last !== sites[0].last)) {
  console.log('note: the sites\' walks end on different frames');
}
console.log(`${runs} interleaved runs of ${keyCount} keys on the sample world, ms per key: ` +
            'median (least..greatest)');
const format = (values) => `${median(values).toFixed(4)} (${Math.min(...values).toFixed(4)}..` +
                           `${Math.max(...values).toFixed(4)})`;
for (const site of sites) {
  const ratio = (name) => median(site[name].map((value, r) => value / sites[0][name][r])).toFixed(3);
  console.log(`${site.label.padEnd(12)} key (Step, canvas) ${format(site.keyMs)}  ` +
              `with frame hash ${format(site.hashedMs)}` +
              (site === sites[0] ? '' : `  ratio to ${sites[0].label}: ${ratio('keyMs')}, ${ratio('hashedMs')}`));
}

// The page on a phone, in headless Chromium with 4 x CPU throttling
// standing for one, at 375 x 667 with touch:
//
// - a tap on "Turn left" or "Turn right" to the new view: from the touch's
//   pointerdown (its event time) to the animation frame that puts the frame
//   on the canvas; goal at most 16.7 ms (one display refresh). Given in its
//   three parts too: the event's wait for the page (the browser's input
//   path, under the throttling), the page's own work from its handler to
//   the frame drawn, and the wait for the next animation frame;
// - a share link (#map=...) opened cold (a new browser context, no cache,
//   no service worker) over an emulated slow mobile network (1.6 Mbit/s
//   down, 750 kbit/s up, 150 ms round trip) to its first frame on screen
//   (data-first-frame-ms, from navigation start); goal at most 1.5 s. With
//   --plain also with the responses uncompressed (Accept-Encoding:
//   identity), as a server without gzip sends them.
//
//   node bench/page_phone_bench.mjs [--taps N] [--loads N] [--plain] LABEL=SITE_DIR ...
//
// Sites side by side, their runs interleaved; needs the browser test's
// packages (npm ci in tests/web). Prints medians and spreads (least..greatest).
import { siteArguments } from './site_arguments.mjs';

const testDirectory = new URL('../tests/web/', import.meta.url);
const { newPage, pageWalking, serve, serveScript, startBrowser } = await import(new URL('support.mjs', testDirectory));

const usage = 'usage: node bench/page_phone_bench.mjs [--taps N] [--loads N] [--plain] LABEL=SITE_DIR ...';
const { options, sites } = siteArguments(usage, { taps: 60, loads: 5 }, ['plain']);
const { taps, loads, plain } = options;
for (const site of sites) Object.assign(site, { tapMs: [], inputMs: [], workMs: [], waitMs: [], loadMs: {} });
if (!(taps > 0) || !(loads > 0)) {
  console.error(usage);
  process.exit(2);
}
const kPhone = { width: 375, height: 667, deviceScaleFactor: 2, mobile: true,
                 screenOrientation: { type: 'portraitPrimary', angle: 0 } };
const kSlowNetwork = { offline: false, latency: 150, downloadThroughput: 1.6e6 / 8, uploadThroughput: 750e3 / 8 };
const kLinkedMap = '3333333333333333' + '3000000000000003'.repeat(6) + '30000000A0000003' + '3000000000000003'.repeat(7) +
                   '3333333333333333';

const servers = [];
const { browser, close } = await startBrowser({ profile: 'torveld-bench-chromium-' });

async function phone(page) {
  const cdp = await page.createCDPSession();
  await cdp.send('Emulation.setDeviceMetricsOverride', kPhone);
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
  return cdp;
}

// A round of taps on one site's tab: each a touch on a turn control, timed
// in the page.
async function tapRound(site, count) {
  const { page, cdp } = site;
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
  try {
    for (let i = 0; i < count; i++) {
      const name = i % 2 ? 'Turn left' : 'Turn right';
      const box = await (await page.$(`aria/${name}[role="button"]`)).boundingBox();
      const at = { x: box.x + box.width / 2, y: box.y + box.height / 2, id: 0 };
      const shown = page.evaluate(() => new Promise((done) => {
        const tap = {};
        addEventListener('pointerdown', (event) => {
          tap.event = event.timeStamp;
          tap.handler = performance.now();
        }, { capture: true, once: true });
        window.torveldFrameShown = () => {
          tap.frame = performance.now();
          requestAnimationFrame(() => done({ ...tap, shown: performance.now() }));
        };
      }));
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at] });
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      const tap = await shown;
      site.tapMs.push(tap.shown - tap.event);
      site.inputMs.push(tap.handler - tap.event);
      site.workMs.push(tap.frame - tap.handler);
      site.waitMs.push(tap.shown - tap.frame);
    }
  } finally {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  }
}

async function coldLoad(site, encoding) {
  const context = await browser.createBrowserContext();
  try {
    const page = await context.newPage();
    const cdp = await phone(page);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
    await cdp.send('Network.enable');
    await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
    await cdp.send('Network.emulateNetworkConditions', kSlowNetwork);
    if (encoding) await cdp.send('Network.setExtraHTTPHeaders', { headers: { 'Accept-Encoding': encoding } });
    await page.goto(`${site.origin}#map=${kLinkedMap}`, { waitUntil: 'domcontentloaded', timeout: 120000 });
    await page.waitForFunction(() => document.documentElement.dataset.firstFrameMs !== undefined, { timeout: 120000 });
    const ms = await page.evaluate(() => Number(document.documentElement.dataset.firstFrameMs));
    const label = encoding || 'as sent';
    (site.loadMs[label] ||= []).push(ms);
  } finally {
    await context.close();
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const format = (values, digits) => `${median(values).toFixed(digits)} (${Math.min(...values).toFixed(digits)}..` +
                                   `${Math.max(...values).toFixed(digits)})`;

try {
  for (const site of sites) {
    const { server, origin } = await serve(serveScript, site.directory);
    servers.push(server);
    site.origin = origin;
    site.page = await newPage(browser);
    site.cdp = await phone(site.page);
    await site.page.goto(origin);
    await pageWalking(site.page);
    // The frame's notice, passed on to the round's waiting promise.
    await site.page.evaluate(() => import(new URL('page.js', document.baseURI).href).then((page) => {
      page.module.frameShown = () => window.torveldFrameShown?.();
    }));
    await tapRound(site, 5);  // warm
    for (const figure of ['tapMs', 'inputMs', 'workMs', 'waitMs']) site[figure] = [];
  }
  const rounds = 5;
  for (let r = 0; r < rounds; r++) {
    for (let k = 0; k < sites.length; k++) {
      const site = sites[(k + r) % sites.length];
      await site.page.bringToFront();
      await tapRound(site, Math.ceil(taps / rounds));
    }
  }
  for (let l = 0; l < loads; l++) {
    for (let k = 0; k < sites.length; k++) {
      const site = sites[(k + l) % sites.length];
      await coldLoad(site, null);
      if (plain) await coldLoad(site, 'identity');
    }
  }
} finally {
  await close();
  for (const server of servers) server.kill();
}

console.log('375 x 667 with touch, 4 x CPU throttling: median (least..greatest)');
for (const site of sites) {
  console.log(`${site.label.padEnd(12)} tap to the new view ${format(site.tapMs, 2)} ms over ${site.tapMs.length} taps ` +
              '(goal <= 16.7 ms):');
  console.log(`${''.padEnd(12)}   the event's wait for the page ${format(site.inputMs, 2)}, the page's handler to the ` +
              `frame drawn ${format(site.workMs, 2)}, then to the next animation frame ${format(site.waitMs, 2)}`);
  for (const [encoding, values] of Object.entries(site.loadMs)) {
    console.log(`${site.label.padEnd(12)} share link cold over 1.6 Mbit/s, 150 ms RTT (${encoding}) to the first frame ` +
                `${format(values.map((ms) => ms / 1000), 2)} s over ${values.length} loads (goal <= 1.5 s)`);
  }
}

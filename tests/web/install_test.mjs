// The installed page never mixes builds, in a real browser (headless
// Chromium, its service worker, the site's storage quota lowered through the
// DevTools protocol): two builds of the site (copies of SITE_DIR, each with
// a build id of its own and a mark in its index.html and its page.js) served
// one after the other from one address. With the storage full, the second
// build comes from the network whole, and the first stays the copy, whole;
// without a network, the copy answers, one build; once there is room, the
// second build becomes the copy, and the first's goes.
//
//   node install_test.mjs SITE_DIR
import { cpSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, resolve } from 'node:path';
import { check, finish, newPage, pageWalking, startBrowser, testArguments, workDirectory } from './support.mjs';

const [siteArg] = testArguments('node install_test.mjs SITE_DIR');
const site = resolve(siteArg);
const work = workDirectory('install');
const buildId = /export const BuildId = '([^']+)';/.exec(readFileSync(join(site, 'contract.js'), 'utf8'))?.[1];
if (!check(buildId, 'contract.js names its build')) process.exit(1);
const siteFileCount = JSON.parse(/export const SiteFiles = Object\.freeze\((\[[^\]]*\])\)/.exec(
  readFileSync(join(site, 'contract.js'), 'utf8'))[1].replace(/'/g, '"')).length + 1;  // and the directory

// A build of the site: its own id, its mark in index.html and page.js, and
// `padding` bytes more in page.js (more than the storage left can hold).
function build(label, padding) {
  const directory = join(work, label);
  cpSync(site, directory, { recursive: true });
  const edit = (name, change) => writeFileSync(join(directory, name), change(readFileSync(join(directory, name), 'utf8')));
  edit('index.html', (text) => text.replace('<html lang="en">', `<html lang="en" data-site="${label}">`));
  edit('page.js', (text) => `${text}\ndocument.documentElement.dataset.pageSite = '${label}';\n//${'x'.repeat(padding)}\n`);
  edit('contract.js', (text) => text.replace(`BuildId = '${buildId}'`, `BuildId = '${label}-${buildId}'`));
  return directory;
}
const builds = { A: build('A', 0), B: build('B', 2 << 20) };

// The site's server: the files of one build at a time; while `down`, every
// connection is cut, as when there is no network.
const served = join(work, 'served');
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
                '.png': 'image/png', '.webmanifest': 'application/manifest+json', '.txt': 'text/plain' };
let down = false;
const server = createServer((request, response) => {
  if (down) return request.socket.destroy();
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1)) || 'index.html';
  if (!readdirSync(served).includes(name)) {
    response.writeHead(404);
    return response.end();
  }
  response.writeHead(200, { 'Content-Type': types[extname(name)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
  response.end(readFileSync(join(served, name)));
});
const serveBuild = (label) => {
  rmSync(served, { recursive: true, force: true });
  cpSync(builds[label], served, { recursive: true });
};
serveBuild('A');
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

const { browser, close } = await startBrowser({ work });

// The builds the page's document and its page.js came from.
const shown = (page) => page.evaluate(() => `${document.documentElement.dataset.site}/${document.documentElement.dataset.pageSite}`);
// Each cache of the site: how many files, and whose page.js.
const copies = (page) => page.evaluate(async () => {
  const found = {};
  for (const name of await caches.keys()) {
    const cache = await caches.open(name);
    const kept = await cache.match('page.js');
    const mark = kept ? /dataset\.pageSite = '(\w+)'/.exec(await kept.text())?.[1] : null;
    found[name] = `${(await cache.keys()).length} files, page.js of ${mark}`;
  }
  return JSON.stringify(found);
});
// The worker looks for a new build; what became of it ('none': no new one,
// as when the reload before has already put it in place).
const update = (page) => page.evaluate(async () => {
  const registration = await navigator.serviceWorker.getRegistration();
  await registration.update().catch(() => {});
  const worker = registration.installing || registration.waiting;
  if (!worker) {
    const active = registration.active;
    if (active.state !== 'activated') await new Promise((done) => active.addEventListener('statechange', done, { once: true }));
    return 'none';
  }
  return new Promise((done) => {
    const settled = () => ['redundant', 'activated'].includes(worker.state) && done(worker.state);
    worker.addEventListener('statechange', settled);
    settled();
  });
});
const reload = async (page) => {
  await page.reload();
  await pageWalking(page, { timeout: 20000 });
};
const copy = (label) => JSON.stringify({ [`torveld-site-${label}-${buildId}`]: `${siteFileCount} files, page.js of ${label}` });

try {
  const page = await newPage(browser, { shared: true });
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  await page.goto(origin + '/');
  await pageWalking(page, { timeout: 20000 });
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
  check(await copies(page) === copy('A'), `installed: the copy is build A, whole (${await copies(page)})`);

  // The site's storage full: build B cannot be kept.
  const cdp = await page.createCDPSession();
  const { usage } = await cdp.send('Storage.getUsageAndQuota', { origin });
  await cdp.send('Storage.overrideQuotaForOrigin', { origin, quotaSize: Math.ceil(usage) + (256 << 10) });
  serveBuild('B');
  await reload(page);
  check(await shown(page) === 'B/B', `storage full: the network's build B, whole (${await shown(page)})`);
  const refused = await update(page);
  check(refused === 'redundant', `storage full: build B's worker could not keep the site and stood down (${refused})`);
  check(await copies(page) === copy('A'), `storage full: the copy is still build A, whole (${await copies(page)})`);
  await reload(page);
  check(await shown(page) === 'B/B', `storage full, again: build B (${await shown(page)})`);

  down = true;
  await reload(page);
  check(await shown(page) === 'A/A', `no network: the copy, build A, whole (${await shown(page)})`);

  // Room again: build B becomes the copy, and A's goes.
  down = false;
  await cdp.send('Storage.overrideQuotaForOrigin', { origin });
  await reload(page);
  const installed = await update(page);
  check(['activated', 'none'].includes(installed), `room again: build B's worker took over (${installed})`);
  check(await copies(page) === copy('B'), `room again: the copy is build B, whole, A's gone (${await copies(page)})`);
  down = true;
  await reload(page);
  check(await shown(page) === 'B/B', `no network: the copy, build B (${await shown(page)})`);
  await page.close();
} finally {
  server.close();
  await close();
}
finish('install test');

// What the page holds in memory as worlds and pictures come and go, in
// headless Chromium: the page opened, then 2,000 share links followed one
// after the other, then texture pictures chosen in the editor: six of
// 4,096 x 4,096 (the largest the page takes) and N of 20,000 x 20,000 (a
// 389 KB PNG of one grey). After each stage: the page's own figure
// (performance.measureUserAgentSpecificMemory, the page served cross-origin
// isolated so that the browser gives it) and the renderers' resident memory
// (/proc). One or more builds of the site, each in a browser of its own.
//
//   node bench/page_memory_bench.mjs [--links N] [--huge N] LABEL=SITE_DIR ...
//
// Needs the browser test's packages (npm ci in tests/web). A site that
// decodes the huge picture whole takes about 2 GB a picture: give such a
// site --huge 1.
/* global torveldPage */  // set up in the page by page_hooks.js
import { readFileSync, readdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { siteArguments } from './site_arguments.mjs';
import { deflateSync } from 'node:zlib';

const testDirectory = new URL('../tests/web/', import.meta.url);
const { newPage, startBrowser } = await import(new URL('support.mjs', testDirectory));
const { chunk, rgbPng } = await import(new URL('pictures.mjs', testDirectory));

const { options, sites } = siteArguments('usage: node bench/page_memory_bench.mjs [--links N] [--huge N] LABEL=SITE_DIR ...',
                                        { links: 2000, huge: 6 });
const { links, huge } = options;

const work = mkdtempSync(join(tmpdir(), 'torveld-memory-bench-'));
// 20,000 x 20,000 of 8-bit grey, every pixel 0.
const side = 20000;
const hugePath = join(work, 'huge.png');
const ihdr = Buffer.alloc(13);
ihdr.writeUInt32BE(side, 0);
ihdr.writeUInt32BE(side, 4);
ihdr[8] = 8;
writeFileSync(hugePath, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
                                        chunk('IDAT', deflateSync(Buffer.alloc(side * (side + 1)), { level: 9 })), chunk('IEND', [])]));
const largest = join(work, 'largest.png');
const noise = new Uint8Array(4096 * 4096 * 3);
for (let i = 0; i < noise.length; i++) noise[i] = (i * 2654435761) >>> 24;
writeFileSync(largest, rgbPng(4096, 4096, noise));
const mb = (bytes) => (bytes / 1048576).toFixed(0);
console.log(`pictures: ${side.toLocaleString('en')} x ${side.toLocaleString('en')} PNG of ` +
            `${(readFileSync(hugePath).length / 1024).toFixed(0)} KB; 4,096 x 4,096 PNG of ${mb(readFileSync(largest).length)} MB`);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.svg': 'image/svg+xml',
                '.png': 'image/png', '.webmanifest': 'application/manifest+json', '.txt': 'text/plain' };
function serveIsolated(directory) {
  const server = createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1)) || 'index.html';
    if (!readdirSync(directory).includes(name)) {
      response.writeHead(404);
      return response.end();
    }
    response.writeHead(200, { 'Content-Type': types[extname(name)] || 'application/octet-stream', 'Cache-Control': 'no-cache',
                              'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' });
    response.end(readFileSync(join(directory, name)));
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

// The resident memory of the browser's renderers, from /proc.
function rendererRss(browserPid) {
  let total = 0;
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      const command = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (!command.includes('--type=renderer')) continue;
      const status = readFileSync(`/proc/${pid}/status`, 'utf8');
      const parent = Number(/PPid:\s+(\d+)/.exec(status)[1]);
      if (!isDescendant(parent, browserPid)) continue;
      total += Number(/VmRSS:\s+(\d+)/.exec(status)[1]) * 1024;
    } catch {
      // The process ended between the listing and the read: nothing to count.
    }
  }
  return total;
}
function isDescendant(pid, ancestor) {
  for (let at = pid, steps = 0; at > 1 && steps < 10; steps++) {
    if (at === ancestor) return true;
    try {
      at = Number(/PPid:\s+(\d+)/.exec(readFileSync(`/proc/${at}/status`, 'utf8'))[1]);
    } catch {
      return false;
    }
  }
  return false;
}

const cells = (n) => Array.from({ length: 256 }, (_, i) => {
  const x = i % 16;
  const y = Math.floor(i / 16);
  if (x === 0 || y === 0 || x === 15 || y === 15) return '1';
  return (y - 1) * 14 + (x - 1) === n % 196 ? '2' : '0';
}).join('');

try {
  for (const site of sites) {
    const server = await serveIsolated(site.directory);
    const origin = `http://127.0.0.1:${server.address().port}/`;
    const { browser, close } = await startBrowser({
      args: ['--enable-blink-features=ForceEagerMeasureMemory', '--js-flags=--expose-gc'],
    });
    try {
      for (const blank of await browser.pages()) await blank.close();
      const page = await newPage(browser);
      await page.setViewport({ width: 1280, height: 900 });
      await page.goto(origin);
      await page.waitForFunction(() => document.documentElement.dataset.state === 'walking' && window.torveldPage?.ready,
                                 { timeout: 30000 });
      const measure = async (stage) => {
        const bytes = await page.evaluate(async () => {
          globalThis.gc?.();
          return crossOriginIsolated ? (await performance.measureUserAgentSpecificMemory()).bytes : NaN;
        });
        console.log(`${site.label}: ${stage}: page ${mb(bytes)} MB, renderers' RSS ${mb(rendererRss(browser.process().pid))} MB`);
      };
      await measure('opened');
      await page.evaluate(async (maps) => {
        for (const map of maps) {
          const changed = new Promise((done) => addEventListener('hashchange', done, { once: true }));
          location.hash = '#map=' + map;
          await changed;
        }
      }, Array.from({ length: links }, (_, n) => cells(n + 1)));
      await measure(`${links.toLocaleString('en')} share links followed`);
      await page.click('#edit');
      const choose = async (path, count, stage) => {
        for (let i = 0; i < count; i++) {
          const before = await page.evaluate(() => {
            document.getElementById('editornote').hidden = true;
            return torveldPage.editor.steps().undo;
          });
          await (await page.$('#picture')).uploadFile(path);
          await page.waitForFunction((n) => !document.getElementById('editornote').hidden || torveldPage.editor.steps().undo > n,
                                     { timeout: 120000, polling: 100 }, before);
        }
        await measure(stage);
      };
      await choose(largest, 6, 'six 4,096 x 4,096 pictures chosen');
      if (huge) await choose(hugePath, huge, `${huge} of 20,000 x 20,000 chosen`);
      const said = await page.$eval('#editornote', (element) => element.textContent);
      console.log(`${site.label}: the editor's last note: ${said || '(none)'}`);
    } finally {
      await close();
      server.close();
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}

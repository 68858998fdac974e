// What the browser tests share: what checks.mjs gives (the command line, the
// checks' tally, a directory of the test's own), the sample world, maps and
// worlds, Debian's Chromium, the site's server, the native headless
// program's frames for a world and keys, and the comparison of the page's
// frames with them as real keys are pressed.
/* global torveldPage */  // set up in the page by page_hooks.js
import { spawn, spawnSync } from 'node:child_process';
import { accessSync, constants, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync,
         rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { decode } from 'fast-png';
import puppeteer from 'puppeteer-core';
import { check, serveScript } from './checks.mjs';

export * from './checks.mjs';

// `torveld-tool sample` into WORK/sample; its path.
export function sampleWorld(tool, work) {
  const sample = join(work, 'sample');
  check(spawnSync(tool, ['sample', sample], { stdio: ['ignore', 'ignore', 'inherit'] }).status === 0,
        'torveld-tool sample');
  return sample;
}

// --- maps and worlds ------------------------------------------------------------
// MAP.DAT's 16 x 16 cells as one string, row by row.
export const mapCells = (bytes) => Buffer.from(bytes).toString('latin1').split('\r\n').slice(0, 16).join('');
// The cells as MAP.DAT, each row ended by `end`.
export const mapText = (cells, end = '\r\n') =>
  Array.from({ length: 16 }, (_, row) => cells.slice(16 * row, 16 * row + 16) + end).join('');
// The cells with cell (x, y), counted from 1 as the editor shows them, `character`.
export const withCell = (cells, x, y, character) => {
  const i = (y - 1) * 16 + (x - 1);
  return cells.slice(0, i) + character + cells.slice(i + 1);
};
// makeWorld(files): a new directory in `work` holding `files` (name: bytes);
// its path.
export function worldMaker(work) {
  let worlds = 0;
  return (files) => {
    const directory = join(work, `world-${worlds++}`);
    mkdirSync(directory);
    for (const [name, bytes] of Object.entries(files)) writeFileSync(join(directory, name), bytes);
    return directory;
  };
}


// Chromium is $CHROMIUM_PATH, else `chromium` on PATH, else /usr/bin/chromium.
export function findChromium() {
  if (process.env.CHROMIUM_PATH) return process.env.CHROMIUM_PATH;
  for (const directory of (process.env.PATH || '').split(delimiter)) {
    const candidate = join(directory, 'chromium');
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch {
      // Not there or not executable: look in the next directory.
    }
  }
  return '/usr/bin/chromium';
}

export const browserArgs = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                            '--disable-component-update', '--disable-sync'];
if (process.getuid?.() === 0) browserArgs.push('--no-sandbox');

// A new tab with the tests' view into the page (page_hooks.js) put into
// each document it opens before the page's own scripts run: the site itself
// holds no test code.
const hooks = readFileSync(fileURLToPath(new URL('page_hooks.js', import.meta.url)), 'utf8');
//
// Each tab is in a browser context of its own (storage, service workers),
// so that the world one test leaves in the page's storage does not come
// back in the next; `shared` opens it in the browser's default context, and
// a context given for `browser` is used as it is.
export async function newPage(browser, { shared = false } = {}) {
  let page;
  if (shared || typeof browser.createBrowserContext !== 'function') {
    page = await browser.newPage();
  } else {
    const context = await browser.createBrowserContext();
    page = await context.newPage();
    page.once('close', () => context.close().catch(() => {}));
  }
  await page.evaluateOnNewDocument(hooks);
  return page;
}

// The page has drawn its first frame and the tests' view into it is built
// (a site older than the hooks keeps a view of its own, without `ready`).
export const pageWalking = (page, options = {}) => page.waitForFunction(
  () => document.documentElement.dataset.state === 'walking' && window.torveldPage !== undefined &&
        window.torveldPage.ready !== false, options);

// `script` (src/web/serve.mjs, serveScript) on `site`, on a free port of 127.0.0.1.
export function serve(script, site, extra = []) {
  return new Promise((resolvePromise, reject) => {
    const server = spawn(process.execPath, [script, site, '0', ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.on('data', (data) => {
      // The origin, and the whole address it prints (with --world, the page's query).
      const match = /(http:\/\/127\.0\.0\.1:\d+\/)(\S*)/.exec(data.toString());
      if (match) resolvePromise({ server, origin: match[1], address: match[0] });
    });
    server.on('exit', (code) => reject(new Error(`the server stopped (${code})`)));
  });
}

// A test's browser, with `site` served (when given) for it to open:
// { browser, server, origin, close }. Debian's Chromium, headless, in a
// profile of its own (`profile` begins its directory's name), with
// browserArgs and `args`; close() ends the browser and the server and
// removes the profile and `work`.
export async function startBrowser({ site = null, work = null, profile: prefix = 'torveld-chromium-', args = [] } = {}) {
  const { server = null, origin = null } = site ? await serve(serveScript, site) : {};
  const profile = mkdtempSync(join(tmpdir(), prefix));
  const remove = () => {
    server?.kill();
    rmSync(profile, { recursive: true, force: true });
    if (work) rmSync(work, { recursive: true, force: true });
  };
  let browser;
  try {
    browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, userDataDir: profile,
                                       args: [...browserArgs, ...args] });
  } catch (error) {
    remove();
    throw error;
  }
  return {
    browser, server, origin, async close() {
      try {
        await browser.close();
      } finally {
        remove();
      }
    },
  };
}

// The 32-bit FNV-1a hash of a frame's palette indices, as the page keeps it.
export function frameHash(indices) {
  let hash = 2166136261;
  for (let i = 0; i < indices.length; i++) hash = Math.imul(hash ^ indices[i], 16777619) >>> 0;
  return hash;
}

// native(world, keys): the native program's run on `world` for `keys`: its
// exit status, its standard output and its frames (indices and RGB, or with
// `hashOnly` the frames' hashes). Each run works on a copy in `work`.
export function nativeRunner(torveld, work) {
  let runs = 0;
  return (world, keys, { hashOnly = false } = {}) => {
    // A copy: the program creates a missing palette where it runs.
    const directory = join(work, `native-${runs++}`);
    mkdirSync(directory);
    for (const file of readdirSync(world)) copyFileSync(join(world, file), join(directory, file.toUpperCase()));
    const framesDirectory = join(directory, 'frames');
    const run = spawnSync(torveld, ['--headless', '-C', directory, '--keys', keys, '--frames', framesDirectory],
                          { stdio: ['ignore', 'pipe', 'pipe'] });
    // A run that fails before its first frame writes no frames directory.
    const frames = (existsSync(framesDirectory) ? readdirSync(framesDirectory) : []).filter((name) => name.endsWith('.png')).sort().map((name) => {
      const png = decode(readFileSync(join(framesDirectory, name)));
      if (hashOnly) return frameHash(png.data);
      const rgb = new Uint8Array(png.width * png.height * 3);
      for (let i = 0; i < png.data.length; i++) rgb.set(png.palette[png.data[i]].slice(0, 3), 3 * i);
      return { indices: Buffer.from(png.data), rgb: Buffer.from(rgb) };
    });
    rmSync(directory, { recursive: true, force: true });
    return { status: run.status, stdout: run.stdout.toString('utf8'), stderr: run.stderr.toString('utf8'), frames };
  };
}

export const screenOf = (page) => page.evaluate(() => ({
  frames: torveldPage.frames(), indices: torveldPage.indicesBase64(), rgb: torveldPage.rgbBase64(),
}));

// Keys by their KeyboardEvent.code and the key text each gives, pressed on
// a run that has drawn its first frame; every frame compared with the native
// program's for the same keys on `world`. Returns the frames found identical.
export async function walkAndCompare(page, native, world, presses, label) {
  const keys = presses.map(([, text]) => text).join('');
  const expected = native(world, keys);
  let compared = 0;
  const first = await screenOf(page);
  check(first.frames === 1, `${label}: one frame after start-up (${first.frames})`);
  const compare = (shown, index) => {
    const frame = expected.frames[index];
    if (!check(frame !== undefined, `${label}: the native program drew frame ${index}`)) return;
    const same = check(Buffer.from(shown.indices, 'base64').equals(frame.indices),
                       `${label}: frame ${index}: palette indices`) &&
                 check(Buffer.from(shown.rgb, 'base64').equals(frame.rgb), `${label}: frame ${index}: canvas RGB`);
    if (same) compared++;
  };
  compare(first, 0);
  for (let i = 0; i < presses.length; i++) {
    await page.keyboard.press(presses[i][0]);
    const shown = await screenOf(page);
    check(shown.frames === i + 2, `${label}: key ${i} drew one frame (${shown.frames})`);
    compare(shown, i + 1);
  }
  check(compared === expected.frames.length,
        `${label}: ${compared} frames identical of the native program's ${expected.frames.length}`);
  return compared;
}

// A walk with turns both ways, steps into walls, and keys that do nothing.
export function walk(length, seed) {
  const choices = [['Digit8', '8'], ['Digit8', '8'], ['Digit8', '8'], ['Digit2', '2'], ['Digit4', '4'],
                   ['Digit6', '6'], ['Digit6', '6'], ['KeyA', 'a'], ['Space', ' ']];
  let state = seed;
  const presses = [];
  for (let i = 0; i < length; i++) {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    presses.push(choices[state % choices.length]);
  }
  return presses;
}

// --- the page's world and its editor, as the world and save tests drive them
// A file of the world the page holds now, or null; the three of them.
export const file = async (page, name) => {
  const text = await page.evaluate((n) => torveldPage.file(n), name);
  return text === null ? null : Buffer.from(text, 'base64');
};
export const files = async (page) => Object.fromEntries(await Promise.all(
  ['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'].map(async (name) => [name, await file(page, name)])));
export const sameFiles = (a, b) => Object.keys(a).every((name) => (
  a[name] === null ? b[name] === null : a[name].equals(b[name] ?? Buffer.alloc(0))));
export const steps = (page) => page.evaluate(() => torveldPage.editor.steps());
// Every write of the world into the browser's storage done.
export const settled = (page) => page.evaluate(() => torveldPage.keeper.settled());
// The 256 cells of a map file with CR LF line ends.
export const cellsOf = (bytes) => bytes.toString('latin1').split('\r\n').slice(0, 16).join('');

async function cellPoint(page, x, y) {
  const box = await page.evaluate(() => torveldPage.editor.mapBox());
  return {
    x: box.canvas.x + ((x - box.minX) * box.size + box.size / 2) * box.scale,
    y: box.canvas.y + ((y - box.minY) * box.size + box.size / 2) * box.scale,
  };
}
// A click on the editor's map, cell (x, y) counted from 1.
export async function clickCell(page, x, y, modifier = null) {
  const point = await cellPoint(page, x, y);
  if (modifier) await page.keyboard.down(modifier);
  await page.mouse.click(point.x, point.y);
  if (modifier) await page.keyboard.up(modifier);
}
export const chooseBrush = (page, character) => page.click(`#brushes button[data-brush="${character}"]`);
export async function undoKey(page) {
  await page.keyboard.down('ControlLeft');
  await page.keyboard.press('KeyZ');
  await page.keyboard.up('ControlLeft');
}
export async function openEditor(page) {
  if (await page.$eval('#editor', (panel) => panel.hidden)) await page.click('#edit');
}
// The colour of palette entry `entry` set through the swatch's fields.
export async function setColour(page, entry, rgb) {
  const box = await (await page.$('#swatches')).boundingBox();
  await page.mouse.click(box.x + ((entry % 16) + 0.5) * (box.width / 16), box.y + (Math.floor(entry / 16) + 0.5) * (box.height / 16));
  for (const [id, value] of [['#red', rgb[0]], ['#green', rgb[1]], ['#blue', rgb[2]]]) {
    await page.click(id, { clickCount: 3 });
    await page.keyboard.type(String(value));
    await page.keyboard.press('Tab');
  }
}

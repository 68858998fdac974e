// "Save" without a world server, and the installed page without a network,
// in a real browser (headless Chromium, real mouse and key events):
//
// - Save into a folder through the File System Access API. A headless
//   browser shows no picker, so the picker answers with a folder of the
//   site's private file system (navigator.storage.getDirectory(), the same
//   FileSystemDirectoryHandle a picked folder is); from the handle on, the
//   page's own writes. The folder is asked for once, holds the world's three
//   files as the page does, and runs natively with the page's frames. A
//   saved world is saved after a reload too.
// - A write that fails (a file whose permission is refused, a folder removed
//   behind the page): a message naming the file and the folder, the folder
//   as it was, the edit still in the page and in its storage, and the next
//   Save asks for a folder again. A cancelled picker says nothing.
// - The installed page with its server stopped: a reload starts from the
//   service worker's copy alone and shows the world kept in the browser,
//   with its edits and Undo. There, without the File System Access API,
//   Save downloads the zip (CDP Browser.setDownloadBehavior); the zip opens
//   again in the page and in the native program (torveld -C world.zip), with
//   the frames of the unzipped folder.
//
//   node save_test.mjs SITE_DIR TORVELD
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
/* global torveldPage */  // set up in the page by page_hooks.js
import { cellsOf, check, chooseBrush, clickCell, file, files, finish, nativeRunner, newPage, openEditor, sameFiles,
         serve, serveScript, setColour, settled, startBrowser, steps, testArguments, walk, walkAndCompare,
         workDirectory } from './support.mjs';

const [siteArg, torveldArg] = testArguments('node save_test.mjs SITE_DIR TORVELD');
const site = resolve(siteArg);
const torveld = resolve(torveldArg);
const work = workDirectory('save');
const native = nativeRunner(torveld, work);
const kNames = ['MAP.DAT', 'TEXTURE.DAT', 'TEXTURE.PAL'];

let worlds = 0;
function makeWorld(contents) {
  const directory = join(work, `world-${worlds++}`);
  mkdirSync(directory);
  for (const [name, bytes] of Object.entries(contents)) if (bytes) writeFileSync(join(directory, name), bytes);
  return directory;
}
const cellOf = (bytes, x, y) => cellsOf(bytes)[(y - 1) * 16 + (x - 1)];

const { browser, origin, close } = await startBrowser({ site, work });

const started = (page) => page.waitForFunction(
  () => window.torveldPage && torveldPage.ready && torveldPage.state() !== 'none').then(
  () => page.evaluate(() => torveldPage.keeper.ready()));
async function openPage(context, at) {
  const page = await newPage(context);
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(at);
  await started(page);
  return page;
}
const line = (page) => page.evaluate(() => torveldPage.errorLine());
async function save(page) {
  await page.evaluate(() => torveldPage.clearError());
  await page.click('#savebutton');
}
const saidAfterSave = async (page) => {
  await page.waitForFunction(() => torveldPage.errorLine() !== '');
  return line(page);
};
// The private folder `name` as the page wrote it.
const folder = async (page, name) => Object.fromEntries(Object.entries(
  await page.evaluate((n) => torveldPage.folders.read(n), name)).map(([entry, text]) => [entry, Buffer.from(text, 'base64')]));
const asked = (page) => page.evaluate(() => torveldPage.folders.asked);
const sameAs = (held, written) => Object.keys(written).sort().join() === kNames.filter((name) => held[name]).join() &&
                                  sameFiles(held, written);

let framesCompared = 0;
try {
  // --- Save into a folder the browser lets the page write --------------------
  {
    const context = await browser.createBrowserContext();
    const page = await openPage(context, origin);
    await openEditor(page);
    await chooseBrush(page, '7');
    await clickCell(page, 9, 9);
    await setColour(page, 36, [63, 0, 0]);

    // A cancelled picker: nothing said, nothing saved.
    await page.evaluate(() => torveldPage.folders.cancel());
    await save(page);
    await page.waitForFunction(() => torveldPage.folders.asked === 1);
    check(await line(page) === '', `a cancelled picker says nothing ("${await line(page)}")`);

    await page.evaluate(() => torveldPage.folders.pick('world'));
    await save(page);
    const said = await saidAfterSave(page);
    const held = await files(page);
    check(said === 'Saved MAP.DAT, TEXTURE.DAT, TEXTURE.PAL into the folder world', `Save says where: "${said}"`);
    check(sameAs(held, await folder(page, 'world')), 'Save writes the three files into the folder as the page holds them');
    check(await page.evaluate(() => torveldPage.folders.options) === '{"id":"torveld-world","mode":"readwrite"}',
          'the folder is asked for to read and write');
    // A second Save writes into the same folder without asking.
    await chooseBrush(page, '5');
    await clickCell(page, 12, 12);
    await save(page);
    await saidAfterSave(page);
    const second = await files(page);
    check(await asked(page) === 2, `the folder is asked for once (${await asked(page)} asks, one cancelled)`);
    const written = await folder(page, 'world');
    check(sameAs(second, written) && cellOf(written['MAP.DAT'], 12, 12) === '5', 'the second Save replaces the files');
    // The folder as the page wrote it is the world the page shows, natively.
    await page.click('#walkstart');
    framesCompared += await walkAndCompare(page, native, makeWorld(written), walk(6, 5), 'the folder written');

    // Saved, a reload brings the world back saved: leaving it asks nothing.
    await settled(page);
    await page.reload();
    await started(page);
    await page.waitForFunction(() => torveldPage.world() !== '/sample-world');
    check(sameFiles(second, await files(page)), 'a reload after Save: the world saved');
    await page.click('#sample');
    await page.waitForFunction(() => torveldPage.world() === '/sample-world' || document.querySelector('#leave[open]'));
    check(!(await page.$('#leave[open]')), 'a saved world is left without a question after a reload');
    if (await page.$('#leave[open]')) await page.click('#leaveyes');
    await page.waitForFunction(() => torveldPage.world() === '/sample-world');

    // --- Saves that fail: the folder as it was, the edit kept, said by name
    const before = await folder(page, 'world');
    await openEditor(page);
    await chooseBrush(page, '3');
    await clickCell(page, 4, 4);
    await page.evaluate(() => torveldPage.folders.pick('world', 'TEXTURE.PAL'));
    await save(page);
    const refused = await saidAfterSave(page);
    check(/^Save: TEXTURE\.PAL could not be written into the folder world \(NotAllowedError: write permission was denied\), so nothing in it changed\. The world is still here, and kept in the browser; Save again to choose a folder$/.test(refused),
          `a file whose writing is refused is named: "${refused}"`);
    check(sameFiles(before, await folder(page, 'world')), 'a refused file: the folder as it was (no file replaced)');
    check(cellOf(await file(page, 'MAP.DAT'), 4, 4) === '3', 'a refused file: the edit is still in the page');
    // The next Save asks again. A file that fails once the others are in
    // place: the message says which were replaced.
    await page.evaluate(() => torveldPage.folders.pick('world', 'TEXTURE.PAL', 'close'));
    await save(page);
    const late = await saidAfterSave(page);
    check(/^Save: TEXTURE\.PAL could not be written into the folder world \(NotAllowedError: write permission was denied\), so only MAP\.DAT, TEXTURE\.DAT replaced\. /.test(late),
          `a file that fails last: the files replaced are named: "${late}"`);
    const partly = await folder(page, 'world');
    check(partly['MAP.DAT'].equals(await file(page, 'MAP.DAT')) && partly['TEXTURE.PAL'].equals(before['TEXTURE.PAL']),
          'a file that fails last: the others replaced, it as it was');
    await page.evaluate(() => torveldPage.folders.pick('world'));
    await save(page);
    check(/^Saved /.test(await saidAfterSave(page)) && await asked(page) === 3, 'after a failure, Save asks for the folder again');
    // The folder goes behind the page.
    await page.evaluate(() => torveldPage.folders.remove('world'));
    await clickCell(page, 2, 3);
    const edited = await files(page);
    check(cellOf(edited['MAP.DAT'], 2, 3) === '3', 'a cell painted after the folder went');
    const editedSteps = await steps(page);
    await save(page);
    const gone = await saidAfterSave(page);
    check(/^Save: MAP\.DAT could not be written into the folder world \(NotFoundError: .+\), so nothing in it changed\. The world is still here, and kept in the browser; Save again to choose a folder$/.test(gone),
          `a folder removed behind the page is said: "${gone}"`);
    check(await page.evaluate(() => document.getElementById('error').classList.contains('notice')) === false,
          'the failure is shown as an error');
    // The edit is kept in the browser's storage: a reload brings it back, unsaved, with its undo steps.
    await settled(page);
    await page.reload();
    await started(page);
    await page.waitForFunction(() => torveldPage.world() !== '/sample-world');
    check(sameFiles(edited, await files(page)) && JSON.stringify(await steps(page)) === JSON.stringify(editedSteps),
          `a failed Save: a reload brings back the edit and its undo steps (${JSON.stringify(await steps(page))})`);
    await page.click('#sample');
    await page.waitForFunction(() => torveldPage.world() === '/sample-world' || document.querySelector('#leave[open]'));
    check(await page.$('#leave[open]'), 'a world whose Save failed is still unsaved: leaving it asks first');
    if (await page.$('#leave[open]')) await page.click('#leaveno');
    await page.evaluate(() => torveldPage.folders.pick('again'));
    await save(page);
    await saidAfterSave(page);
    check(await asked(page) === 1 && sameAs(edited, await folder(page, 'again')), 'Save after the reload asks for a folder and writes it');
    await page.close();
    await context.close();
  }

  // --- The installed page without its server; Save as a download ------------
  {
    const own = await serve(serveScript, site);
    const context = await browser.createBrowserContext();
    const page = await openPage(context, own.origin);
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
    await openEditor(page);
    await chooseBrush(page, '2');
    await clickCell(page, 6, 3);
    await clickCell(page, 7, 3);
    await setColour(page, 215, [0, 40, 0]);
    await settled(page);
    const edited = await files(page);
    const editedSteps = await steps(page);
    own.server.kill();
    await new Promise((done) => (own.server.exitCode !== null ? done() : own.server.once('exit', done)));
    check(await page.evaluate((at) => fetch(at + 'no-such-file').then(() => false, () => true), own.origin),
          'the server is gone');
    await page.reload();
    await started(page).catch((error) => {
      check(false, 'offline: the page starts from its service worker\'s copy');
      throw error;
    });
    await page.waitForFunction(() => torveldPage.world() !== '/sample-world');
    check(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'offline: the page comes from its service worker');
    check(sameFiles(edited, await files(page)), 'offline: the world kept in the browser, with its edits');
    check(JSON.stringify(await steps(page)) === JSON.stringify(editedSteps), `offline: its undo steps (${JSON.stringify(await steps(page))})`);
    const offlineWorld = makeWorld(edited);
    framesCompared += await walkAndCompare(page, native, offlineWorld, walk(6, 9), 'offline');
    await openEditor(page);
    const colourSteps = editedSteps.undo - 2;
    for (let i = 0; i <= colourSteps; i++) await page.click('#undo');
    check(cellOf(await file(page, 'MAP.DAT'), 7, 3) !== '2' && cellOf(await file(page, 'MAP.DAT'), 6, 3) === '2' &&
          !(await file(page, 'TEXTURE.PAL')).equals(edited['TEXTURE.PAL']), 'offline: Undo takes back the colour and the last cell');
    for (let i = 0; i <= colourSteps; i++) await page.click('#redo');
    check(sameFiles(edited, await files(page)), 'offline: Redo brings them again');

    // Save without the File System Access API: the zip, downloaded.
    const downloads = join(work, 'downloads');
    mkdirSync(downloads);
    const session = await browser.target().createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, browserContextId: context.id,
                                                       eventsEnabled: true });
    const downloaded = new Promise((done) => session.on('Browser.downloadProgress', (event) => {
      if (event.state !== 'inProgress') done(event.state);
    }));
    await page.evaluate(() => torveldPage.folders.none());
    await save(page);
    check(await downloaded === 'completed', 'Save downloads the zip');
    const downloadSaid = await saidAfterSave(page);
    check(downloadSaid === 'Saved as the download torveld-world.zip (this browser cannot save into a folder)',
          `Save says it downloaded the zip: "${downloadSaid}"`);
    const zip = join(downloads, 'torveld-world.zip');
    check(existsSync(zip), `the download is torveld-world.zip (${readdirSync(downloads)})`);
    await session.detach();
    // The zip opens again in the page (still offline), a saved world left without a question.
    await (await page.$('#files')).uploadFile(zip);
    await page.waitForFunction(() => torveldPage.label() === 'torveld-world' || document.querySelector('#leave[open]'));
    check(!(await page.$('#leave[open]')), 'the world saved as a zip is left without a question');
    check(sameFiles(edited, await files(page)), 'the downloaded zip opens in the page: the same three files');
    framesCompared += await walkAndCompare(page, native, offlineWorld, walk(8, 11), 'the downloaded zip in the page');
    // And natively: the frames of the unzipped folder.
    const nativeFrames = (where, label) => {
      const frames = join(work, `frames-${label}`);
      const run = spawnSync(torveld, ['--headless', '-C', where, '--keys', '886648', '--frames', frames], { encoding: 'utf8' });
      return { status: run.status, stderr: run.stderr,
               frames: existsSync(frames) ? readdirSync(frames).sort().map((name) => readFileSync(join(frames, name))) : [] };
    };
    const fromZip = nativeFrames(zip, 'zip');
    const fromFolder = nativeFrames(offlineWorld, 'folder');
    check(fromZip.status === 0 && fromZip.frames.length === 7 && fromFolder.frames.length === 7 &&
          fromZip.frames.every((frame, i) => frame.equals(fromFolder.frames[i])),
          `torveld -C torveld-world.zip: the frames of the unzipped folder (${fromZip.status}: ${fromZip.stderr.trim()})`);
    framesCompared += fromZip.frames.length;
    await page.close();
    await context.close();
  }
} finally {
  await close();
}

console.log(`frames compared: ${framesCompared}`);
finish('save test');

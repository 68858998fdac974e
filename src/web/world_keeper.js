// What keeps the worlds made in the page from being lost: the world being
// edited kept in the browser's storage after every change and brought back
// when the page opens again; the question before a world with unsaved edits
// is left; "Recent worlds" (open, rename, delete); "Save" (into the folder a
// `./run --web -C DIR` server gave, else into a folder the browser lets the
// page write, else as a download); and the worlds that come as a zip.
//
// The page hands it what it needs as `page`:
//   module()               the Torveld module
//   world()                the world on the screen: { label, directory, own, files,
//                          id, origin, unsaved }
//   enter(world)           leave the world on the screen and start `world`
//   steps(), setSteps(undo, redo)   the editor's undo and redo steps
//   zipBytes()             a promise of the world on the screen as a zip ("Download world")
//   download()             download that zip (a promise of its start)
//   downloadName           the name it is downloaded under
//   notice(text, kind)     a line for the user ('error' or 'notice'; '' clears)
//   relabel()              the world's label changed: show it
import { createAutosaver, kRecentWorlds, openWorldStore, StoreRefusal } from './world_store.js';
import { zipWriter } from './editor.js';
import { isZipName, kWorldNames, readWorldZip, ZipRefusal } from './world_zip.js';

export { isZipName };

export function createWorldKeeper(page) {
  let store = null;
  let storeProblem = null;  // why the last write failed, or null
  let directories = 0;
  let folder = null;        // the folder "Save" writes into, once chosen
  const storeReady = openWorldStore().then((opened) => {
    store = opened;
  }, (error) => {
    storeProblem = error;
    page.notice(error.message, 'notice');
  });

  const module = () => page.module();

  function readFile(directory, name) {
    try {
      return module().FS.readFile(directory + '/' + name);
    } catch {
      return null;
    }
  }

  function snapshot() {
    const world = page.world();
    if (!world || !world.id) return null;
    const files = {};
    for (const name of kWorldNames) {
      const bytes = readFile(world.directory, name);
      if (bytes) files[name] = bytes;
    }
    const { undo, redo } = page.steps();
    return { id: world.id, name: world.label, origin: world.origin || { kind: 'opened' }, files,
             unsaved: Boolean(world.unsaved), undo, redo };
  }

  const autosaver = createAutosaver((record) => store ? store.keep(record) : Promise.reject(
      storeProblem || new StoreRefusal('The browser\'s storage is not open yet')), snapshot, (problem) => {
    const was = storeProblem;
    storeProblem = problem;
    if (problem) {
      page.notice(problem.message, 'error');
    } else if (was) {
      page.notice('', '');
    }
  });

  function newId() {
    return (crypto.randomUUID && crypto.randomUUID()) || String(Date.now()) + Math.random().toString(16).slice(2);
  }

  const keepNow = () => storeReady.then(() => autosaver.changed());

  // The world on the screen changed: keep it.
  let changes = 0;  // changes so far: a save knows whether the world changed while it wrote
  function changed() {
    const world = page.world();
    if (!world) return;
    changes++;
    world.unsaved = true;
    if (!world.id) world.id = newId();
    keepNow();
  }

  // A world was opened: one the user gave is kept at once (a reload brings it
  // back); the sample, a link's map and a served world only once they change.
  function opened(world, keepAtOnce) {
    if (keepAtOnce) {
      world.id = newId();
      keepNow();
    } else {
      storeReady.then(() => store && store.leave().catch(() => {}));
    }
  }

  // --- the question before leaving ------------------------------------------
  const leaveDialog = document.createElement('dialog');
  leaveDialog.id = 'leave';
  leaveDialog.setAttribute('aria-labelledby', 'leavetext');
  leaveDialog.innerHTML = '<p id="leavetext"></p><form method="dialog" class="row">' +
      '<button value="leave" id="leaveyes">Leave it</button> <button value="cancel" id="leaveno" autofocus>Cancel</button></form>';
  document.body.append(leaveDialog);

  // Resolves true when the world on the screen may be left for `what`: it
  // has no unsaved edits, or the user said so.
  function mayLeave(what) {
    const world = page.world();
    if (!world || !world.unsaved) return Promise.resolve(true);
    const kept = store && !storeProblem;
    document.getElementById('leavetext').textContent = `Open ${what} in place of "${world.label}"? ` + (kept
        ? `"${world.label}" and its edits stay under Recent worlds.`
        : `The browser could not keep "${world.label}": its edits are lost unless you Cancel and use "Download world".`);
    leaveDialog.returnValue = '';
    leaveDialog.showModal();
    return new Promise((resolve) => {
      leaveDialog.addEventListener('close', () => resolve(leaveDialog.returnValue === 'leave'), { once: true });
    });
  }

  // --- worlds from bytes ------------------------------------------------------
  // A world of the page's own from `files` ([{ name, bytes }], the names as
  // given): each world file under its own name (the loader finds a name in
  // another case as it does in a folder, and refuses two), else under the
  // name it stands for when it is the only one in another case.
  function worldFrom(files, properties) {
    const directory = '/kept-world-' + ++directories;
    module().FS.mkdir(directory);
    for (const name of kWorldNames) {
      const exact = files.find((file) => file.name === name);
      const others = files.filter((file) => file.name !== name && file.name.toUpperCase() === name);
      if (exact) {
        module().FS.writeFile(directory + '/' + name, exact.bytes);
      } else if (others.length === 1) {
        module().FS.writeFile(directory + '/' + name, others[0].bytes);
      } else {
        for (const other of others) module().FS.writeFile(directory + '/' + other.name, other.bytes);
      }
    }
    return { directory, own: true, files: null, unsaved: false, ...properties };
  }

  function recordWorld(record) {
    const files = Object.entries(record.files).map(([name, bytes]) => ({ name, bytes }));
    return worldFrom(files, { label: record.name, id: record.id, origin: record.origin });
  }

  function enterRecord(record) {
    const world = recordWorld(record);
    page.enter(world);
    page.setSteps(record.undo || [], record.redo || []);
    world.unsaved = Boolean(record.unsaved);
    keepNow();
  }

  const rules = {
    refusal: (member, read) => {
      const bound = read ? module().ccall('torveld_world_file_bound', 'number', ['string'],
                                          [member.name.slice(member.name.lastIndexOf('/') + 1).toUpperCase()]) : 0;
      return module().ccall('torveld_zip_member_refusal', 'string',
          ['string', 'number', 'number', 'number', 'number', 'number', 'number', 'number', 'number'],
          [member.name, member.method, member.flags, member.madeBy, member.attributes, member.packedSize,
           member.size, read ? 1 : 0, bound]);
    },
    folder: (names) => {
      const folderName = module().ccall('torveld_zip_world_folder', 'string', ['string'], [names.join('\n')]);
      return { folder: folderName, problem: module().UTF8ToString(module()._torveld_zip_problem()) };
    },
  };

  // The world in the zip `file`, opened after the question; a refused zip
  // is said, and the world on the screen stays.
  async function openZip(file) {
    let found;
    try {
      found = await readWorldZip(file, { ...rules, fflate: await zipWriter() });
    } catch (error) {
      page.notice(error instanceof ZipRefusal ? error.message
          : `${file.name}: the browser could not read it (${error.message})`, 'error');
      return;
    }
    if (!(await mayLeave(file.name))) return;
    const world = worldFrom(found.files, { label: file.name.replace(/\.zip$/i, ''), origin: { kind: 'zip' } });
    page.enter(world);
    opened(world, true);
  }

  // A world served by ./run --web -C DIR carries origin { kind: 'served',
  // base, stamps }: the stamps of its files as they were loaded.
  const secret = document.querySelector('meta[name="torveld-save"]')?.content || null;

  // --- "Save" -----------------------------------------------------------------
  async function saveToServer(world, at) {
    const loaded = kWorldNames.map((name) => `${name}=${world.origin.stamps[name] || 'absent'}`).join(',');
    let response;
    let answer;
    try {
      response = await fetch('save', {
        method: 'POST',
        headers: { 'X-Torveld-Secret': secret, 'X-Torveld-Loaded': loaded, 'Content-Type': 'application/zip' },
        body: await page.zipBytes(),
      });
      answer = await response.json();
    } catch (error) {
      page.notice(`Save: the server did not answer (${error.message}); the world is still here`, 'error');
      return;
    }
    if (response.ok && answer.ok) {
      world.origin = { ...world.origin, stamps: answer.stamps };
      page.notice(answer.message, 'notice');
      if (at === changes) {
        world.unsaved = false;
      }
      if (world.id) keepNow();  // the stamps of this save, for the next one after a reload
    } else {
      page.notice(`Save: ${answer.message}`, 'error');
    }
  }

  // Where the world is now: kept in the browser, or not.
  const stillHere = () => (storeProblem
    ? 'The world is still here, but the browser could not keep it either: "Download world" keeps it as a zip'
    : 'The world is still here, and kept in the browser');

  // The world written into the folder the browser lets the page write (asked
  // for once). Each file is written aside first (a file's writable is its
  // copy until it is closed), and put in place only once all three are
  // written: a file that cannot be written leaves the folder as it was. A
  // folder that failed is asked for again at the next Save.
  async function saveToFolder(world, at) {
    let chosen = folder;
    try {
      chosen ??= await window.showDirectoryPicker({ id: 'torveld-world', mode: 'readwrite' });
    } catch (error) {
      if (error.name === 'AbortError') return;  // no folder chosen: nothing to say
      page.notice(`Save: no folder to write into (${error.name}: ${error.message}). ${stillHere()}`, 'error');
      return;
    }
    folder = chosen;
    const names = kWorldNames.filter((name) => readFile(world.directory, name));
    const writables = [];
    let name = null;
    let placed = 0;
    try {
      for (name of names) {
        const handle = await chosen.getFileHandle(name, { create: true });
        writables.push(await handle.createWritable());
        await writables.at(-1).write(readFile(world.directory, name));
      }
      for (; placed < writables.length; placed++) {
        name = names[placed];
        await writables[placed].close();
      }
    } catch (error) {
      await Promise.all(writables.slice(placed).map((writable) => writable.abort().catch(() => {})));
      folder = null;
      const changed = placed ? `only ${names.slice(0, placed).join(', ')} replaced` : 'nothing in it changed';
      page.notice(`Save: ${name} could not be written into the folder ${chosen.name} (${error.name}: ${error.message}), ` +
                  `so ${changed}. ${stillHere()}; Save again to choose a folder`, 'error');
      return;
    }
    saved(world, at);
    page.notice(`Saved ${names.join(', ')} into the folder ${chosen.name}`, 'notice');
  }

  // The world as it was at change `at` is saved: unsaved no more, unless it
  // changed since, and kept so (a reload does not ask again).
  function saved(world, at) {
    if (at !== changes) return;
    world.unsaved = false;
    if (world.id) keepNow();
  }

  async function download(world, at) {
    try {
      await page.download();
    } catch (error) {
      page.notice(`Save: the zip could not be made (${error.message}). ${stillHere()}`, 'error');
      return;
    }
    saved(world, at);
    page.notice(`Saved as the download ${page.downloadName} (this browser cannot save into a folder)`, 'notice');
  }

  // One save at a time: a click while one is under way waits for it.
  let saving = null;
  function save() {
    const world = page.world();
    if (!world || saving) return saving;
    const at = changes;
    if (secret && world.origin && world.origin.kind === 'served') {
      saving = saveToServer(world, at);
    } else if (window.showDirectoryPicker) {
      saving = saveToFolder(world, at);
    } else {
      saving = download(world, at);
    }
    return saving.finally(() => {
      saving = null;
    });
  }

  // --- "Recent worlds" --------------------------------------------------------
  const recentDialog = document.createElement('dialog');
  recentDialog.id = 'recent';
  recentDialog.setAttribute('aria-label', 'Recent worlds');
  recentDialog.innerHTML = '<h3>Recent worlds</h3><p id="recentnote"></p><ul id="recentlist"></ul>' +
      '<form method="dialog"><button id="recentclose">Close</button></form>';
  document.body.append(recentDialog);

  async function showRecent() {
    const list = recentDialog.querySelector('#recentlist');
    const note = recentDialog.querySelector('#recentnote');
    await storeReady;
    let worlds = [];
    note.textContent = '';
    if (!store) {
      note.textContent = storeProblem ? storeProblem.message : '';
    } else {
      try {
        worlds = await store.recent();
      } catch (error) {
        note.textContent = error.message;
      }
    }
    if (store && worlds.length === 0 && !note.textContent) {
      note.textContent = `None yet: a world you open or change is kept here (the last ${kRecentWorlds}).`;
    }
    list.replaceChildren(...worlds.map((entry) => {
      const item = document.createElement('li');
      const name = document.createElement('input');
      name.value = entry.name;
      name.setAttribute('aria-label', `Name of ${entry.name}`);
      name.addEventListener('change', async () => {
        const text = name.value.trim() || entry.name;
        try {
          await store.rename(entry.id, text);
          const world = page.world();
          if (world && world.id === entry.id) {
            world.label = text;
            page.relabel();
          }
        } catch (error) {
          note.textContent = error.message;
        }
        showRecent();
      });
      const when = document.createElement('span');
      when.className = 'when';
      when.textContent = new Date(entry.updated).toLocaleString('en-GB');
      const openButton = document.createElement('button');
      openButton.textContent = 'Open';
      openButton.setAttribute('aria-label', `Open ${entry.name}`);
      openButton.addEventListener('click', async () => {
        const world = page.world();
        if (world && world.id === entry.id) return recentDialog.close();
        recentDialog.close();
        if (!(await mayLeave(`"${entry.name}"`))) return;
        const record = await store.get(entry.id).catch((error) => {
          page.notice(error.message, 'error');
          return null;
        });
        if (record) enterRecord(record);
      });
      const deleteButton = document.createElement('button');
      deleteButton.textContent = 'Delete';
      deleteButton.setAttribute('aria-label', `Delete ${entry.name}`);
      deleteButton.addEventListener('click', async () => {
        try {
          await store.remove(entry.id);
          const world = page.world();
          if (world && world.id === entry.id) world.id = null;  // kept again at its next change
        } catch (error) {
          note.textContent = error.message;
        }
        showRecent();
      });
      item.append(name, ' ', openButton, ' ', deleteButton, ' ', when);
      return item;
    }));
  }

  function openRecent() {
    recentDialog.querySelector('#recentlist').replaceChildren();  // the list as it is now, once read
    showRecent();
    if (!recentDialog.open) recentDialog.showModal();
  }

  // --- the world the page opens with -----------------------------------------
  // The world being edited when the page was last left, or null. `link`: the
  // map of a #map= link the page was opened with; `served`: ?world= base.
  async function keptWorld({ link, served }) {
    await storeReady;
    if (!store) return null;
    let record;
    try {
      record = await store.current();
    } catch (error) {
      page.notice(error.message, 'notice');
      return null;
    }
    if (!record) return null;
    const origin = record.origin || {};
    // A link or a served folder opens itself, unless the kept world is that
    // one with its edits.
    if (link && !(origin.kind === 'link' && origin.cells === link)) return null;
    if (served !== null && served !== undefined &&
        !(origin.kind === 'served' && origin.base === served && record.unsaved)) return null;
    return record;
  }

  // Bring back the world being edited when the page was last left, unless
  // the page was opened on another one; true when it did.
  let startup = Promise.resolve(false);
  function restore(where) {
    startup = keptWorld(where).then((record) => {
      if (!record) return false;
      enterRecord(record);
      return true;
    });
    return startup;
  }

  return {
    changed,
    opened,
    mayLeave,
    openZip,
    save,
    openRecent,
    restore,
    settled: () => storeReady.then(() => autosaver.settled()),
    ready: () => storeReady.then(() => startup),
    storeProblem: () => storeProblem && storeProblem.message,
  };
}

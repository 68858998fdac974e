// The page around the Torveld module (torveld.js, torveld.wasm): the canvas,
// the keys, the worlds, full screen and screenshots. Everything the system
// does happens in the module; this file only moves events in and pictures
// out.
//
// For checks from outside: index.html?keys=TEXT plays TEXT (the escapes of
// the program's --keys: \e Escape, \r, \n, \t, \\, \xNN) once the sample
// world is up, and then sets on <html> data-frames (frames drawn),
// data-screen (the base64 of the screen's 64,000 palette indices) and
// data-keys="played". A walk of up to kKeysAtOnce keys is played before the
// page's load event; a longer one in slices that leave the page free to
// answer, its progress on the status line and in data-keys-played.
//
// A link whose fragment is #map= and 256 cell characters (editor.js) opens
// that map on the sample's textures and palette instead, and ?keys= plays on
// it; a malformed one is said in the page, and the sample world comes up.
// With ?world=PATH/ (a path of the page's own site; another origin is
// refused, data-world="refused", and nothing fetched) ?keys= plays on the
// world served there, once it is open.
//
// An ES module: what it exports (at the end) is for the scripts that build
// on the page.
import createTorveld from './torveld.js';
import { PageCommand, RunState, RunStateNames, WorldFiles } from './contract.js';
import { createEditor, mapFragment } from './editor.js';
import { installGamepads } from './gamepad.js';
import { createHold } from './repeat.js';
import { installControls } from './touch.js';
import { createWorldKeeper } from './world_keeper.js';

const kWidth = 320;
const kHeight = 200;
const kRgbaBytes = kWidth * kHeight * 4;
const kWorldNames = WorldFiles;
const kKeysAtOnce = 2000;  // more keys are played in slices
const kSliceMs = 25;       // the longest a slice keeps the page from answering

const root = document.documentElement;
const stage = document.getElementById('stage');
const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false });
const statusLine = document.getElementById('status');
const errorLine = document.getElementById('error');
const again = document.getElementById('again');

// The screen at its own size, and the whole-multiple enlargement drawn
// from it nearest-neighbour before the last, smooth step onto the canvas.
const screen = document.createElement('canvas');
screen.width = kWidth;
screen.height = kHeight;
const screenContext = screen.getContext('2d', { alpha: false });
// The module's picture as it lies in the module's memory, made again when
// the memory grows (which gives it a new buffer).
let screenImage = null;
const enlarged = document.createElement('canvas');
const enlargedContext = enlarged.getContext('2d', { alpha: false });

let module = null;
let world = null;  // { label, directory, own }
let startedWorld = null;  // the world the last run started on
let worldCount = 0;
let state = 'none';
let shotCount = 0;
let playing = null;  // the walk being played in slices: { total, left }

// A text for the module, in its heap (a long one would not fit on its
// stack); `call` gets its address.
function withText(text, call) {
  const length = module.lengthBytesUTF8(text) + 1;
  const at = module._malloc(length);
  if (!at) throw new Error('no memory for ' + length + ' bytes');
  try {
    module.stringToUTF8(text, at, length);
    return call(at);
  } finally {
    module._free(at);
  }
}

function redraw() {
  const ratio = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const height = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== width) canvas.width = width;
  if (canvas.height !== height) canvas.height = height;
  context.fillStyle = '#000';
  context.fillRect(0, 0, width, height);
  if (!module) return;
  const at = module._torveld_place(width, height) >> 2;
  const [x, y, w, h, iw, ih] = module.HEAP32.subarray(at, at + 6);
  if (w <= 0 || h <= 0) return;
  if (enlarged.width !== iw || enlarged.height !== ih) {
    enlarged.width = iw;
    enlarged.height = ih;
  }
  enlargedContext.imageSmoothingEnabled = false;
  enlargedContext.drawImage(screen, 0, 0, iw, ih);
  context.imageSmoothingEnabled = true;
  context.imageSmoothingQuality = 'low';  // bilinear, as the window's last step
  context.drawImage(enlarged, x, y, w, h);
}

// The enlargement onto the page follows at the browser's next picture:
// keys handled within one display refresh each draw their frame, and the
// page shows the last of them, as the screen would.
let redrawPending = false;
function scheduleRedraw() {
  if (redrawPending) return;
  redrawPending = true;
  requestAnimationFrame(() => {
    redrawPending = false;
    redraw();
  });
}

// Called by the module whenever the system has drawn something to show.
function paintCanvas(rgba) {
  const memory = module.HEAPU8.buffer;
  if (!screenImage || screenImage.data.buffer !== memory || screenImage.data.byteOffset !== rgba) {
    screenImage = new ImageData(new Uint8ClampedArray(memory, rgba, kRgbaBytes), kWidth, kHeight);
  }
  screenContext.putImageData(screenImage, 0, 0);
  scheduleRedraw();
}

// The names of the files the user opened, as they chose them.
function openedNames() {
  return kWorldNames.filter((name) => world.files[name]).map((name) => world.files[name]).join(', ');
}

// A run-time error's English line, of the files the user opened: the
// page's world has no directory a user would know, and no tool to run.
function errorText() {
  const line = module.UTF8ToString(module._torveld_error_line());
  const file = module.UTF8ToString(module._torveld_error_file());
  if (!file || !world.files) return line;
  if (module._torveld_error_file_missing() && !world.files[file]) {
    const opened = openedNames();
    return file + ': not among the files you opened' + (opened ? ' (' + opened + ')' : '') +
        '; open it together with the others, or drop all three on the page';
  }
  const chosen = world.files[file];
  return line + (chosen && chosen !== file ? ' (the file you opened as ' + chosen + ')' : '');
}

// 'reporting': a run-time error's report waits for a key; 'failed': it came.
function setState(code) {
  state = RunStateNames[code] || 'none';
  root.dataset.state = state;
  again.style.display = state === 'ended' || state === 'failed' ? 'block' : 'none';
  if (state === 'reporting' || state === 'failed') {
    errorLine.classList.remove('notice');
    errorLine.textContent = errorText();
    errorLine.style.display = 'block';
    statusLine.textContent = world.label + (state === 'reporting'
        ? ': stopped with a run-time error · press a key'
        : ': stopped with a run-time error');
  } else if (state === 'ended') {
    statusLine.textContent = world.label + ': the walk is over';
  } else if (state === 'walking' && playing) {
    statusLine.textContent = world.label + ': playing the keys, ' +
        (playing.total - playing.left).toLocaleString('en') + ' of ' +
        playing.total.toLocaleString('en');
  } else if (state === 'walking') {
    statusLine.textContent = world.label + ' · ' + controls.help();
  }
  scheduleRedraw();  // the layout may have moved with the bars
}

const editor = createEditor({
  module: () => module,
  world: () => world,
  state: () => state,
  answer: (result) => setState(result),
  restart: () => start(),
  focusView: () => canvas.focus(),
  changed: () => keeper.changed(),
});

function notice(text, kind) {
  errorLine.classList.toggle('notice', kind === 'notice');
  errorLine.textContent = text;
  errorLine.style.display = text ? 'block' : 'none';
}

// The world `next` in place of the one on the screen.
function enter(next) {
  leaveWorld();
  world = next;
  start();
}

// The worlds kept in the browser, the question before edits are left,
// Recent worlds, Save and world zips (world_keeper.js).
const keeper = createWorldKeeper({
  module: () => module,
  world: () => world,
  enter,
  steps: () => editor.stepList(),
  setSteps: (undo, redo) => editor.setSteps(undo, redo),
  zipBytes: () => editor.zip(),
  download: () => editor.download(),
  downloadName: editor.downloadName,
  notice,
  relabel: () => setState(module._torveld_state()),
});

// The on-screen controls and gamepads: one held at a time, repeating as a
// held key does.
const hold = createHold({ press: pressKey, release: releaseKey });
const controls = installControls({
  hold,
  stage,
  layoutChanged: () => {
    if (module && world) setState(RunState[state]);  // the help line follows
    scheduleRedraw();
  },
});
const gamepads = installGamepads({
  hold,
  note: (text) => {
    if (errorLine.style.display === 'block' && !errorLine.classList.contains('notice')) return;
    errorLine.textContent = text;
    errorLine.classList.add('notice');
    errorLine.style.display = 'block';
  },
});

function start() {
  playing = null;
  errorLine.style.display = 'none';
  errorLine.textContent = '';
  errorLine.classList.remove('notice');
  setState(module.ccall('torveld_start', 'number', ['string'], [world.directory]));
  let notice = module.UTF8ToString(module._torveld_notice());
  if (notice && world.files) {
    notice = 'TEXTURE.PAL is not among the files you opened (' + openedNames() +
        '), so every colour of the palette is black: everything will show black';
  }
  if (notice && state === 'walking') {
    errorLine.textContent = notice;
    errorLine.classList.add('notice');
    errorLine.style.display = 'block';
  }
  editor.started(world !== startedWorld);
  startedWorld = world;
  canvas.focus();
}

// "Sample world": after the question when the world on the screen has edits.
async function askForSample() {
  if (await keeper.mayLeave('the sample world')) startSample(true);
}

// `chosen`: the user asked for it (at start-up the world kept from the last
// visit may still come back in its place).
function startSample(chosen = false) {
  const directory = '/sample-world';
  if (module.ccall('torveld_write_sample', 'number', ['string'], [directory]) !== 0) {
    statusLine.textContent = 'The sample world could not be made';
    return;
  }
  leaveWorld();
  world = { label: 'Sample world', directory, own: false };
  start();
  if (chosen) keeper.opened(world, false);
}

// A world directory of the page's own, and its files, out of the module's
// memory.
function removeWorld(directory) {
  for (const name of kWorldNames) {
    try {
      module.FS.unlink(directory + '/' + name);
    } catch {
      // The file was never written: nothing to take away.
    }
  }
  try {
    module.FS.rmdir(directory);
  } catch {
    // Not there or not empty: nothing more to take away.
  }
}

// The world the page is leaving goes from the module's memory, unless it
// is the sample's (made again in its place each time).
function leaveWorld() {
  if (world && world.own) removeWorld(world.directory);
}

// The first bytes of a file the user gave, as many as the program reads of
// a world file of that name: a huge file costs no more memory than that.
async function worldFileBytes(file, name) {
  const bound = withText(name, (at) => module._torveld_world_file_bound(at));
  return new Uint8Array(await file.slice(0, bound).arrayBuffer());
}

// The map of a link (#map=...) on the sample's textures and palette; a
// malformed one is said, and the sample world comes up instead.
function startFromLink(chosen = false) {
  const found = mapFragment(location.hash);
  if (found === null || found.error) {
    startSample(chosen);
    if (found) {
      errorLine.classList.remove('notice');
      errorLine.textContent = 'This link\'s map cannot be opened: ' + found.error +
          '. Here is the sample world instead.';
      errorLine.style.display = 'block';
    }
    return;
  }
  const directory = '/linked-world' + (++worldCount > 1 ? '-' + worldCount : '');
  if (module.ccall('torveld_write_sample', 'number', ['string'], [directory]) !== 0 ||
      module.ccall('torveld_editor_write_map', 'number', ['string', 'string'],
                   [directory, found.cells]) < 0) {
    removeWorld(directory);
    statusLine.textContent = 'The linked world could not be made';
    return;
  }
  leaveWorld();
  world = { label: 'Linked map', directory, own: true, origin: { kind: 'link', cells: found.cells } };
  start();
  if (chosen) keeper.opened(world, false);
}

// The user's files, matched to the three names in any case; nothing leaves
// the page. A file left out is missing, as in a directory without it.
async function openWorld(fileList, label = 'Your world', origin = { kind: 'opened' }) {
  const zips = fileList.filter((file) => /\.zip$/i.test(file.name));
  if (zips.length === 1 && fileList.length === 1) return keeper.openZip(zips[0]);
  if (zips.length) {
    notice(`Open a world zip by itself, not with other files (${fileList.map((file) => file.name).join(', ')})`, 'error');
    return;
  }
  const chosen = {};
  const ignored = [];
  const twice = {};  // a world name that two of the files have, in any case
  for (const file of fileList) {
    const name = file.name.toUpperCase();
    if (kWorldNames.includes(name)) {
      if (chosen[name]) (twice[name] = twice[name] || [chosen[name].name]).push(file.name);
      chosen[name] = file;
    } else {
      ignored.push(file.name);
    }
  }
  const doubled = Object.keys(twice);
  if (doubled.length) {
    // Which one was meant cannot be told: neither is taken.
    errorLine.classList.remove('notice');
    errorLine.textContent = doubled.map((name) => 'Two of the files are ' + name + ': ' +
        twice[name].join(' and ')).join('; ') + '. Choose one of each, and open them again';
    errorLine.style.display = 'block';
    return;
  }
  if (Object.keys(chosen).length === 0) {
    errorLine.textContent = 'None of these is MAP.DAT, TEXTURE.DAT or TEXTURE.PAL: ' +
        ignored.join(', ');
    errorLine.style.display = 'block';
    return;
  }
  const contents = {};
  for (const name of kWorldNames) {
    if (!chosen[name]) continue;
    // The program reads a map file whole: one larger than the page holds is
    // refused, never cut.
    const bound = withText(name, (at) => module._torveld_world_file_bound(at));
    if (name === 'MAP.DAT' && chosen[name].size > bound) {
      notice(`${chosen[name].name}: ${chosen[name].size.toLocaleString('en')} bytes, more than the ` +
             `${bound >> 20} MiB of a map file the page holds; nothing was opened`, 'error');
      return;
    }
    try {
      contents[name] = await worldFileBytes(chosen[name], name);
    } catch (error) {
      errorLine.textContent = chosen[name].name + ': the browser could not read it (' + error.message + ')';
      errorLine.style.display = 'block';
      return;
    }
  }
  if (!(await keeper.mayLeave(Object.values(chosen).map((file) => file.name).join(', ')))) return;
  // A directory of the page's own; the English line names the files, not it.
  const directory = '/your-world' + (++worldCount > 1 ? '-' + worldCount : '');
  leaveWorld();
  module.FS.mkdir(directory);
  for (const [name, bytes] of Object.entries(contents)) module.FS.writeFile(directory + '/' + name, bytes);
  const missing = kWorldNames.filter((name) => !chosen[name]);
  const files = {};
  for (const name of kWorldNames) {
    if (chosen[name]) files[name] = chosen[name].name;
  }
  world = {
    label: label + (missing.length ? ' (without ' + missing.join(', ') + ')' : ''),
    directory,
    files,
    own: true,
    origin,
  };
  start();
  // What the user chose is kept at once; a served folder's world once it changes.
  keeper.opened(world, origin.kind !== 'served');
}

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen();
  } else if (stage.requestFullscreen) {
    stage.requestFullscreen().catch(() => {});
  }
}

function saveScreenshot() {
  if (!module) return;
  const large = document.getElementById('shotsize').value === '1600';
  const width = large ? 1600 : kWidth;
  const height = large ? 1200 : kHeight;
  // The last picture shown: after Escape has blanked the screen, the walk's last view.
  const rgba = large ? module._torveld_aspect_rgba() : module._torveld_picture_rgba();
  const picture = document.createElement('canvas');
  picture.width = width;
  picture.height = height;
  const pictureContext = picture.getContext('2d');
  const image = pictureContext.createImageData(width, height);
  image.data.set(module.HEAPU8.subarray(rgba, rgba + width * height * 4));
  pictureContext.putImageData(image, 0, 0);
  picture.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'torveld-' + String(shotCount++).padStart(4, '0') + '.png';
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }, 'image/png');
}

// Keys the browser keeps for itself: reloading, its own full screen, its
// tools, and anything with the system's own modifier.
function belongsToBrowser(event) {
  return event.metaKey || ['F5', 'F11', 'F12'].includes(event.code) ||
      (event.ctrlKey && ['KeyR', 'KeyW', 'KeyT', 'KeyN', 'KeyQ', 'KeyL', 'Tab'].includes(event.code));
}

function onKeyDown(event) {
  if (!module || belongsToBrowser(event)) return;
  const target = event.target;
  if ((target instanceof HTMLInputElement && target.type !== 'checkbox') ||
      target instanceof HTMLSelectElement) return;
  if (playing) {
    event.preventDefault();  // the walk being played has the keys
    return;
  }
  if (editor.onKey(event)) return;
  if (state !== 'walking' && state !== 'reporting') {
    // Enter starts a walk that is over again.
    if ((state === 'ended' || state === 'failed') && event.code === 'Enter' && !event.repeat) {
      event.preventDefault();
      start();
    }
    return;
  }
  event.preventDefault();
  keyDown(event.code, event.key, event.shiftKey, event.ctrlKey, event.altKey,
          event.getModifierState('AltGraph'), event.getModifierState('NumLock'));
}

// One key down into the module: its key texts, a Step each, and what it asks
// of the page.
function keyDown(code, key, shift, ctrl, alt, altGraph, numLock) {
  const result = module.ccall('torveld_key_down', 'number',
      ['string', 'string', 'number', 'number', 'number', 'number', 'number', 'number'],
      [code, key, shift, ctrl, alt, altGraph, numLock, document.getElementById('arrows').checked]);
  const command = module._torveld_page_command();
  if (command === PageCommand.toggleFullscreen) toggleFullscreen();
  if (command === PageCommand.screenshot) saveScreenshot();
  if (result !== RunState.walking) setState(result);
  editor.frameDrawn();
}

// A key pressed by something other than the keyboard (the on-screen
// controls, a gamepad): by its KeyboardEvent code and key, without
// modifiers, through the same path as a typed key. Only while the walk (or
// a report waiting for its key) takes keys.
function pressKey(code, key) {
  if (!module || playing || (state !== 'walking' && state !== 'reporting')) return;
  keyDown(code, key, false, false, false, false, false);
}

function releaseKey(code) {
  if (module) module.ccall('torveld_key_up', null, ['string'], [code]);
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  }
  return btoa(text);
}

// The screen as shown: its 64,000 palette indices.
function screenIndices() {
  const at = module._torveld_screen_indices();
  return module.HEAPU8.slice(at, at + kWidth * kHeight);
}

// The checkbox keeps no keys for itself: the walk goes on at once.
document.getElementById('arrows').addEventListener('change', () => canvas.focus());
document.getElementById('files').addEventListener('change', (event) => {
  const files = Array.from(event.target.files);
  event.target.value = '';
  if (files.length) openWorld(files);
});
for (const [id, action] of [['sample', () => askForSample()],
                            ['savebutton', () => keeper.save()],
                            ['recentworlds', () => keeper.openRecent()],
                            ['edit', () => editor.toggle()],
                            ['fullscreen', toggleFullscreen],
                            ['shot', saveScreenshot],
                            ['restart', () => start()]]) {
  document.getElementById(id).addEventListener('click', () => {
    if (module) action();
    canvas.focus();  // Enter and Space belong to the walk, not the button
  });
}
let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  if (++dragDepth === 1) document.body.classList.add('dragging');
});
document.addEventListener('dragleave', () => {
  if (--dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  if (module && event.dataTransfer.files.length) openWorld(Array.from(event.dataTransfer.files));
});
window.addEventListener('keydown', onKeyDown);
window.addEventListener('keyup', (event) => {
  if (module) module.ccall('torveld_key_up', null, ['string'], [event.code]);
});
window.addEventListener('blur', () => module && module._torveld_blur());
let shownUrl = location.href;
window.addEventListener('hashchange', async () => {
  if (!module || !location.hash.startsWith('#map=')) return;
  if (!(await keeper.mayLeave('the linked map'))) {
    history.replaceState(null, '', shownUrl);  // the link is not followed
    return;
  }
  shownUrl = location.href;
  startFromLink(true);
});
new ResizeObserver(redraw).observe(canvas);

const keys = new URLSearchParams(location.search).get('keys');
// ?world=PATH/ (./run --web -C DIR): the world files its server gives
// under PATH/, opened as if chosen; a file it does not have is left out.
// Only a path of this site: a world on another origin is refused with a
// message, and nothing is fetched from it. With ?keys= the keys are played
// on that world once it is open. The stamp the server gives each file
// (X-Torveld-Stamp) is kept with the world, for a save back to the server.
const served = new URLSearchParams(location.search).get('world');
function servedWorldBase(text) {
  let url;
  try {
    url = new URL(text, location.href);
  } catch {
    return { error: 'world: ' + JSON.stringify(text) + ' is not an address' };
  }
  if (url.origin !== location.origin) {
    return { error: 'world: ' + url.origin + ' is another site; the page opens worlds of its own site ' +
                    '(' + location.origin + ') only, and nothing was fetched' };
  }
  return { base: url.origin + url.pathname + (url.pathname.endsWith('/') ? '' : '/') };
}
async function openServedWorld(base) {
  const files = [];
  const stamps = {};
  for (const name of kWorldNames) {
    const response = await fetch(base + name, { cache: 'no-store' }).catch(() => null);
    stamps[name] = response?.headers.get('X-Torveld-Stamp') ?? 'absent';
    if (response && response.ok) files.push(new File([await response.arrayBuffer()], name));
  }
  // The stamps go back with a save (world_keeper.js).
  await openWorld(files, 'The world of the folder served', { kind: 'served', base, stamps });
}

function showKeysProblem(text) {
  errorLine.classList.remove('notice');
  errorLine.textContent = text;
  errorLine.style.display = 'block';
}

// What the walk left, for checks from outside.
function walkPlayed() {
  root.dataset.frames = String(module._torveld_frames());
  root.dataset.screen = base64(screenIndices());
  if (root.dataset.keys !== 'refused') root.dataset.keys = 'played';
}

// Play the keys of `text` on the run (the --keys escapes): at once when
// there are few, else in slices of at most kSliceMs, each after the page
// has answered what came meanwhile. Returns null when the walk is over (or
// refused), else a promise of its end.
function playKeys(text) {
  const longest = module._torveld_longest_keys_text();
  if (module.lengthBytesUTF8(text) > longest) {
    showKeysProblem('keys: ' + text.length.toLocaleString('en') + ' characters, more than the ' +
        (longest >> 20) + ' MiB the page takes; nothing played');
    root.dataset.keys = 'refused';
    return null;
  }
  const total = withText(text, (at) => module._torveld_keys_begin(at));
  if (total < 0) {
    showKeysProblem('keys: a malformed escape in ' +
        JSON.stringify(text.length > 80 ? text.slice(0, 80) + '…' : text) + '; nothing played');
    root.dataset.keys = 'refused';
    return null;
  }
  if (total <= kKeysAtOnce) {
    module._torveld_keys_play(total);
    setState(module._torveld_state());
    return null;
  }
  const walk = { total, left: total };
  playing = walk;
  root.dataset.keysTotal = String(total);
  return new Promise((resolveWalk) => {
    const slice = () => {
      if (playing !== walk) return resolveWalk();  // a new start took over
      const until = performance.now() + kSliceMs;
      let more = 1;
      while (more && performance.now() < until) {
        more = module._torveld_keys_play(64);
        walk.left = Math.max(0, walk.left - 64);
      }
      if (!more) walk.left = 0;
      root.dataset.keysPlayed = String(walk.total - walk.left);
      if (!more) playing = null;
      setState(module._torveld_state());
      if (more) {
        setTimeout(slice, 0);
      } else {
        resolveWalk();
      }
    };
    setTimeout(slice, 0);
  });
}

// A walk given with ?keys= is played before the page's load event, so a
// browser that only dumps the loaded page sees its end: until the walk is
// over (or goes on in slices), the page keeps a script of its own loading,
// which the load event waits for.
let holdingLoad = keys !== null;
function holdLoad() {
  if (!holdingLoad) return;
  const script = document.createElement('script');
  script.src = URL.createObjectURL(new Blob([''], { type: 'text/javascript' }));
  script.onload = script.onerror = () => {
    URL.revokeObjectURL(script.src);
    script.remove();
    holdLoad();
  };
  document.head.append(script);
}
holdLoad();

function ready(loaded) {
  if (module) return;
  module = loaded;
  module._torveld_editor_watch_rays(1);
  startFromLink();
  gamepads.start();
  let opening = null;
  let refused = false;
  if (served !== null) {
    const where = servedWorldBase(served);
    if (where.error) {
      showKeysProblem(where.error);
      root.dataset.world = 'refused';
      refused = true;
    } else if (keys !== null) {
      opening = openServedWorld(where.base);
    } else {
      // The world being edited when the page was last left comes back in
      // place of the folder's when it is that folder's with its edits.
      opening = keeper.restore({ link: null, served: where.base }).then((restored) => {
        if (!restored) return openServedWorld(where.base);
      });
    }
  } else if (keys === null) {
    // The world being edited when the page was last left comes back, unless
    // a link names another.
    const link = mapFragment(location.hash);
    keeper.restore({ link: link && link.cells, served: null });
  }
  root.dataset.firstFrameMs = performance.now().toFixed(1);
  if (keys === null) return;
  const play = () => {
    // Keys meant for a world that was refused are not played on another.
    const walk = refused ? null : playKeys(keys);
    if (refused) root.dataset.keys = 'refused';
    holdingLoad = false;
    if (walk) {
      walk.then(walkPlayed);
    } else {
      walkPlayed();
    }
  };
  if (opening) {
    opening.then(play, play);
  } else {
    play();
  }
}

createTorveld({
  paintCanvas,
  print: (line) => console.log(line),
  printErr: (line) => console.warn(line),
}).then(ready, (error) => {
  holdingLoad = false;
  statusLine.textContent = 'Torveld could not start in this browser: ' + error;
});

// The page's parts, as live bindings, for the scripts that build on it:
// the module (null until it has started), the run's state ('none',
// 'walking', 'ended', 'failed', 'reporting'), the world shown ({ label,
// directory, files, own }), the screen at 320 x 200 as the page last drew
// it, the editor, and what the page does: start the world again, play keys
// as ?keys= does (a promise of the walk's end, or null when it is over),
// the screen's indices and base64, and a key pressed and released as the
// on-screen controls and gamepads press them.
export { module, state, world, screen, editor, keeper, start, playKeys, screenIndices, base64, pressKey, releaseKey };

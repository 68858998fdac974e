// The page's world editor: the map from above beside the view, a brush row,
// undo and redo, the checks, the textures and the palette, the world as a zip
// and as a link. Every change is a file of the world written into the page's
// in-memory file system and handed to the module (editor.cpp), which loads
// it with the program's own loader and draws the view again; nothing here
// knows the map's rules or how a frame is drawn. What the panel shows of the
// walk (the player, the rays of the frame, cells beyond the map) it reads
// from the module after each frame. An ES module: the page imports it.
import { LargestPictureSide, RayRecord, WorldFiles } from './contract.js';

// A link's map: "#map=" and the 256 cell characters of the 16 rows, top row
// first, as MAP.DAT writes them without the line ends. Returns null when the
// fragment holds no map, { cells } for a good one, { error } for a bad one.
export function mapFragment(hash) {
  if (!hash.startsWith('#map=')) return null;
  let cells;
  try {
    cells = decodeURIComponent(hash.slice(5));
  } catch {
    return { error: 'the link\'s map is not readable text' };
  }
  const bad = /[^0-9A]/.exec(cells);
  if (bad && bad.index < 256) {
    const at = bad.index;
    return {
      error: `character ${at + 1} of the link's map (row ${Math.floor(at / 16) + 1}, column ` +
             `${(at % 16) + 1}) is ${JSON.stringify(bad[0])}; a cell is a digit 0 to 9 or A`,
    };
  }
  if (cells.length !== 256) {
    return { error: `the link's map has ${cells.length} cell characters; a map has 256 (16 rows of 16)` };
  }
  return { cells };
}

// The zip writer (fflate.js, a script that defines `fflate` where it runs),
// loaded when a world is first zipped: the page starts without it.
let zipWriterLoaded = null;
export function zipWriter() {
  zipWriterLoaded ??= import('./fflate.js').then(() => globalThis.fflate);
  return zipWriterLoaded;
}

// The editor panel. `page` gives the module, the world's directory, the
// run's state, and a way to hand back the module's answers and to restart.
export function createEditor(page) {
  const kSide = 16;
  const kNames = WorldFiles;
  const kMostSteps = 500;  // undo steps kept
  const kBrushes = ['0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A'];

  const panel = document.getElementById('editor');
  const mapCanvas = document.getElementById('map');
  const mapContext = mapCanvas.getContext('2d');
  const brushRow = document.getElementById('brushes');
  const checksList = document.getElementById('checks');
  const textureStrip = document.getElementById('textures');
  const swatches = document.getElementById('swatches');
  const swatchContext = swatches.getContext('2d');
  const swatchMarks = document.getElementById('swatchmarks');
  const shareField = document.getElementById('sharelink');
  const editorNote = document.getElementById('editornote');
  const channels = ['red', 'green', 'blue'].map((id) => document.getElementById(id));

  let cells = '';             // the map as the loader reads it, 256 characters
  let brush = '1';
  let chosenTexture = 1;
  let chosenEntry = 0;
  let undoSteps = [];
  let redoSteps = [];
  let stroke = null;          // { before, pointer, last } while a pointer paints
  let textureImages = [];     // texture t at [t]: a 64 x 64 canvas
  let drawn = null;           // where the last map picture put its cells

  const module = () => page.module();
  const directory = () => page.world().directory;
  const path = (which) => directory() + '/' + kNames[which];

  function readFile(which) {
    try {
      return module().FS.readFile(path(which));
    } catch {
      return null;
    }
  }

  function open() {
    return !panel.hidden;
  }

  function note(text) {
    editorNote.textContent = text;
    editorNote.hidden = !text;
  }

  // --- what the module shows -------------------------------------------------
  // A world without MAP.DAT shows an empty map: painting writes the file.
  function loadCells() {
    cells = module().ccall('torveld_editor_map_cells', 'string', ['string'], [directory()]) || '0'.repeat(256);
  }

  function loadTextures() {
    textureImages = [];
    for (let t = 1; t <= 14; t++) {
      const at = module()._torveld_editor_texture_rgba(t);
      if (!at) {
        textureImages = [];
        return;
      }
      const image = document.createElement('canvas');
      image.width = image.height = 64;
      const context = image.getContext('2d');
      const data = context.createImageData(64, 64);
      data.data.set(module().HEAPU8.subarray(at, at + 64 * 64 * 4));
      context.putImageData(data, 0, 0);
      textureImages[t] = image;
    }
  }

  function player() {
    const at = module()._torveld_editor_player() >> 2;
    const [x, y, angle] = module().HEAP32.subarray(at, at + 3);
    return { x, y, angle };
  }

  // The rays of the frame on the screen, as the caster left them: one
  // record a column, its fields where the contract puts them.
  const kRayFields = Object.entries(RayRecord.fields);
  function rays() {
    const at = module()._torveld_editor_ray_ends();
    const heaps = { f32: module().HEAPF32, i32: module().HEAP32 };
    const list = [];
    for (let c = 0; c < RayRecord.records; c++) {
      const record = {};
      for (const [name, { offset, type }] of kRayFields) {
        record[name] = heaps[type][(at + c * RayRecord.bytes + offset) >> 2];
      }
      list.push(record);
    }
    return list;
  }

  // --- the map from above ----------------------------------------------------
  function cellAt(x, y) {
    if (x >= 1 && x <= kSide && y >= 1 && y <= kSide && cells.length === 256) {
      return cells[(y - 1) * kSide + (x - 1)];
    }
    const value = module()._torveld_editor_grid_at(x, y);
    return value < 0 ? '0' : String(value);
  }

  function paintCell(context, x, y, size, character, outside) {
    if (character === '0' || character === 'A') {
      context.fillStyle = outside ? '#141414' : '#262626';
      context.fillRect(x, y, size, size);
      if (character === 'A') {
        context.fillStyle = '#ffcc40';
        context.font = `bold ${Math.round(size * 0.7)}px system-ui, sans-serif`;
        context.textAlign = 'center';
        context.textBaseline = 'middle';
        context.fillText('A', x + size / 2, y + size / 2 + 1);
      }
      return;
    }
    const value = Number(character);
    const image = textureImages[value];
    if (image) {
      context.imageSmoothingEnabled = false;
      context.drawImage(image, x, y, size, size);
    } else {
      context.fillStyle = '#777';
      context.fillRect(x, y, size, size);
    }
    if (value > 8) {  // texture 15 on its other faces
      context.strokeStyle = '#f0f';
      context.lineWidth = 2;
      context.strokeRect(x + 1, y + 1, size - 2, size - 2);
    }
  }

  function drawMap() {
    if (!open() || !page.world() || cells.length !== 256) return;
    const walking = page.state() === 'walking';
    const seen = walking ? player() : null;
    const ends = walking ? rays() : [];
    // The map and a ring of cells around it, widened to every cell the
    // player or a ray reaches.
    let [minX, minY, maxX, maxY] = [0, 0, kSide + 1, kSide + 1];
    const reach = (x, y) => {
      if (!Number.isFinite(x) || !Number.isFinite(y)) return;
      minX = Math.min(minX, Math.floor(x));
      minY = Math.min(minY, Math.floor(y));
      maxX = Math.max(maxX, Math.floor(x));
      maxY = Math.max(maxY, Math.floor(y));
    };
    if (seen) reach(seen.x / 64, seen.y / 64);
    for (const end of ends) {
      if (end.distance < 1000000) reach(end.cellX, end.cellY);
    }
    const span = Math.max(maxX - minX + 1, maxY - minY + 1);
    const size = Math.max(4, Math.floor(mapCanvas.width / span));
    const origin = (cell, low) => (cell - low) * size;
    drawn = { minX, minY, size };
    mapContext.fillStyle = '#000';
    mapContext.fillRect(0, 0, mapCanvas.width, mapCanvas.height);
    for (let y = minY; y <= maxY; y++) {
      for (let x = minX; x <= maxX; x++) {
        const outside = x < 1 || x > kSide || y < 1 || y > kSide;
        mapContext.globalAlpha = outside ? 0.5 : 1;
        paintCell(mapContext, origin(x, minX), origin(y, minY), size, cellAt(x, y), outside);
      }
    }
    mapContext.globalAlpha = 1;
    mapContext.strokeStyle = '#8a8';
    mapContext.lineWidth = 1;
    mapContext.strokeRect(origin(1, minX) + 0.5, origin(1, minY) + 0.5, kSide * size - 1, kSide * size - 1);
    if (!seen) return;
    const toX = (worldX) => ((worldX / 64) - minX) * size;
    const toY = (worldY) => ((worldY / 64) - minY) * size;
    // One ray a column: to the hit, or (red) to where the walk left the world.
    mapContext.lineWidth = 1;
    for (let c = 0; c < 320; c++) {
      const end = ends[c];
      const hit = end.distance < 1000000;
      mapContext.strokeStyle = !hit ? 'rgba(255, 60, 60, 0.5)'
          : c === 160 ? 'rgba(255, 255, 255, 0.9)' : 'rgba(255, 230, 120, 0.16)';
      mapContext.beginPath();
      mapContext.moveTo(toX(seen.x), toY(seen.y));
      mapContext.lineTo(toX(end.x), toY(end.y));
      mapContext.stroke();
    }
    // The player: an arrow along the view angle (1920 units a turn, from +x
    // toward +y, which is down the map).
    const turn = (seen.angle / 1920) * 2 * Math.PI;
    // Longer than a cell, with a notch at its back: a direction at a glance.
    const length = Math.max(14, size * 1.1);
    mapContext.save();
    mapContext.translate(toX(seen.x), toY(seen.y));
    mapContext.rotate(turn);
    mapContext.fillStyle = '#4cf';
    mapContext.strokeStyle = '#fff';
    mapContext.lineWidth = 1.5;
    mapContext.beginPath();
    mapContext.moveTo(length * 0.8, 0);
    mapContext.lineTo(-length * 0.45, length * 0.42);
    mapContext.lineTo(-length * 0.2, 0);
    mapContext.lineTo(-length * 0.45, -length * 0.42);
    mapContext.closePath();
    mapContext.fill();
    mapContext.stroke();
    mapContext.restore();
  }

  // --- brushes, textures, palette ------------------------------------------
  function drawBrushes() {
    brushRow.replaceChildren();
    for (const character of kBrushes) {
      const button = document.createElement('button');
      button.className = 'brush' + (character === brush ? ' chosen' : '');
      button.dataset.brush = character;
      button.title = character === '0' ? 'Floor (0)' : character === 'A' ? 'Start cell (A)'
          : `Wall ${character}: texture ${character} on faces along x, ${Number(character) + 6}` +
            (character === '9' ? ' (beyond the 14 textures)' : '') + ' along y';
      const preview = document.createElement('canvas');
      preview.width = preview.height = 24;
      paintCell(preview.getContext('2d'), 0, 0, 24, character, false);
      const label = document.createElement('span');
      label.textContent = character;
      button.append(preview, label);
      button.addEventListener('click', () => {
        brush = character;
        drawBrushes();
        page.focusView();
      });
      brushRow.append(button);
    }
  }

  function drawTextureStrip() {
    textureStrip.replaceChildren();
    for (let t = 1; t <= 14; t++) {
      const item = document.createElement('canvas');
      item.width = item.height = 32;
      item.className = 'texture' + (t === chosenTexture ? ' chosen' : '');
      item.dataset.texture = String(t);
      item.title = `Texture ${t}`;
      if (textureImages[t]) {
        const context = item.getContext('2d');
        context.imageSmoothingEnabled = false;
        context.drawImage(textureImages[t], 0, 0, 32, 32);
      }
      item.addEventListener('click', () => {
        chosenTexture = t;
        document.getElementById('texnum').textContent = String(t);
        drawTextureStrip();
      });
      textureStrip.append(item);
    }
  }

  function drawSwatches() {
    const at = module()._torveld_editor_colours();
    const rgba = module().HEAPU8.subarray(at, at + 1024);
    const size = swatches.width / 16;
    for (let e = 0; e < 256; e++) {
      swatchContext.fillStyle = `rgb(${rgba[4 * e]}, ${rgba[4 * e + 1]}, ${rgba[4 * e + 2]})`;
      swatchContext.fillRect((e % 16) * size, Math.floor(e / 16) * size, size, size);
    }
    // The entries the view paints its ceiling and its floor with, marked.
    const flats = [['ceiling', module()._torveld_editor_ceiling_colour()], ['floor', module()._torveld_editor_floor_colour()]];
    swatchMarks.replaceChildren(...flats.map(([what, e]) => {
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.dataset.entry = String(e);
      mark.textContent = what === 'ceiling' ? 'C' : 'F';
      mark.title = `Entry ${e}: the ${what}'s colour`;
      mark.style.left = `${((e % 16) * 100) / 16}%`;
      mark.style.top = `${(Math.floor(e / 16) * 100) / 16}%`;
      return mark;
    }));
    swatchContext.strokeStyle = '#fff';
    swatchContext.lineWidth = 2;
    swatchContext.strokeRect((chosenEntry % 16) * size + 1, Math.floor(chosenEntry / 16) * size + 1,
                             size - 2, size - 2);
    document.getElementById('entry').textContent = String(chosenEntry);
    const palette = readFile(2);
    channels.forEach((field, k) => {
      const i = 3 * chosenEntry + k;
      field.value = palette && i < palette.length ? String(palette[i]) : '0';
    });
  }

  function drawChecks() {
    const text = module().ccall('torveld_editor_checks', 'string', ['string'], [directory()]);
    checksList.replaceChildren();
    for (const line of text.split('\n').filter(Boolean)) {
      const item = document.createElement('li');
      const kind = / (error|warning|note): /.exec(line);
      item.className = kind ? kind[1] : 'summary';
      item.textContent = line;
      checksList.append(item);
    }
  }

  function drawButtons() {
    document.getElementById('undo').disabled = undoSteps.length === 0;
    document.getElementById('redo').disabled = redoSteps.length === 0;
  }

  // After a change of the map only the map, the checks and the buttons
  // change; after one of the textures or the palette everything that shows
  // a colour does.
  function drawAfterMapChange() {
    if (!open() || !page.world()) return;
    drawChecks();
    drawMap();
    drawButtons();
  }

  function drawAll() {
    if (!open() || !page.world()) return;
    loadTextures();
    drawBrushes();
    drawTextureStrip();
    drawSwatches();
    drawAfterMapChange();
    fitMap();
  }

  // --- changes ---------------------------------------------------------------
  // A file of the world as it now is, loaded and drawn by the module.
  function reload(which) {
    const result = module().ccall('torveld_editor_reload', 'number', ['string', 'number'],
                                  [directory(), which]);
    page.answer(result);
  }

  function remember(which, before, after) {
    if (before && after && before.length === after.length && before.every((b, i) => b === after[i])) return;
    undoSteps.push({ which, before, after });
    if (undoSteps.length > kMostSteps) undoSteps.shift();
    redoSteps = [];
    page.changed();
  }

  function restore(which, bytes) {
    if (bytes === null) {
      try { module().FS.unlink(path(which)); } catch { /* there was no file to take away */ }
    } else {
      module().FS.writeFile(path(which), bytes);
    }
    reload(which);
    if (which === 0) loadCells();
  }

  function undo() {
    const step = undoSteps.pop();
    if (!step) return;
    restore(step.which, step.before);
    redoSteps.push(step);
    page.changed();
    if (step.which === 0) drawAfterMapChange(); else drawAll();
  }

  function redo() {
    const step = redoSteps.pop();
    if (!step) return;
    restore(step.which, step.after);
    undoSteps.push(step);
    page.changed();
    if (step.which === 0) drawAfterMapChange(); else drawAll();
  }

  function writeCells(next) {
    cells = next;
    const result = module().ccall('torveld_editor_write_map', 'number', ['string', 'string'],
                                  [directory(), cells]);
    if (result < 0) {
      note('MAP.DAT could not be written');
      return;
    }
    page.answer(result);
  }

  function cellUnder(event) {
    if (!drawn) return null;
    const box = mapCanvas.getBoundingClientRect();
    const x = ((event.clientX - box.left) * mapCanvas.width) / box.width;
    const y = ((event.clientY - box.top) * mapCanvas.height) / box.height;
    const cellX = Math.floor(x / drawn.size) + drawn.minX;
    const cellY = Math.floor(y / drawn.size) + drawn.minY;
    if (cellX < 1 || cellX > kSide || cellY < 1 || cellY > kSide) return null;
    return { x: cellX, y: cellY };
  }

  // A stroke paints every cell it crosses, the one it starts on too, even
  // when that one already holds the brush: the cells between two pointer
  // events on a line between them.
  function paintMapCell(cell, adding) {
    const i = (cell.y - 1) * kSide + (cell.x - 1);
    if (cells[i] === brush) return;
    let next = cells.slice(0, i) + brush + cells.slice(i + 1);
    // The program starts at the last marker of the map: the A brush moves
    // the start, and adds one more only with Shift held.
    if (brush === 'A' && !adding) next = next.replace(/A/g, (marker, at) => (at === i ? 'A' : '0'));
    writeCells(next);
  }

  function paintTo(event) {
    const cell = cellUnder(event);
    if (!cell) {
      stroke.last = null;
      return;
    }
    const from = stroke.last || cell;
    const steps = Math.max(Math.abs(cell.x - from.x), Math.abs(cell.y - from.y));
    for (let k = 1; k <= steps; k++) {
      paintMapCell({ x: Math.round(from.x + ((cell.x - from.x) * k) / steps),
                    y: Math.round(from.y + ((cell.y - from.y) * k) / steps) }, event.shiftKey);
    }
    if (steps === 0) paintMapCell(cell, event.shiftKey);
    stroke.last = cell;
    drawMap();
  }

  function endStroke(event) {
    if (!stroke || (event && event.pointerId !== stroke.pointer)) return;
    remember(0, stroke.before, readFile(0));
    stroke = null;
    drawAfterMapChange();
  }

  // A picture's width and height as its header gives them (PNG, JPEG, WebP,
  // BMP), read from its first bytes before anything is decoded; null when
  // they are not found there.
  const kHeaderBytes = 1 << 20;  // a JPEG's frame header may follow large metadata
  async function pictureSize(file) {
    const bytes = new Uint8Array(await file.slice(0, kHeaderBytes).arrayBuffer());
    const view = new DataView(bytes.buffer);
    const has = (text, at = 0) => at + text.length <= bytes.length &&
        Array.from(text).every((c, i) => bytes[at + i] === c.charCodeAt(0));
    const size = (width, height) => ({ width, height });
    if (has('\x89PNG\r\n\x1a\n') && has('IHDR', 12) && bytes.length >= 24) {
      return size(view.getUint32(16), view.getUint32(20));
    }
    if (has('BM') && bytes.length >= 26) return size(Math.abs(view.getInt32(18, true)), Math.abs(view.getInt32(22, true)));
    if (has('RIFF') && has('WEBP', 8) && bytes.length >= 30) {
      const u24 = (at) => bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16);
      if (has('VP8X', 12)) return size(1 + u24(24), 1 + u24(27));
      if (has('VP8L', 12) && bytes[20] === 0x2f) {
        const bits = view.getUint32(21, true);
        return size(1 + (bits & 0x3fff), 1 + ((bits >>> 14) & 0x3fff));
      }
      if (has('VP8 ', 12)) return size(view.getUint16(26, true) & 0x3fff, view.getUint16(28, true) & 0x3fff);
      return null;
    }
    if (bytes[0] === 0xff && bytes[1] === 0xd8) {
      // The markers up to the first frame header (SOFn: C0 to CF but for
      // C4, C8 and CC), which holds the height and the width.
      for (let at = 2; at + 4 <= bytes.length;) {
        if (bytes[at] !== 0xff) return null;
        const marker = bytes[at + 1];
        if (marker === 0xff) {
          at++;
        } else if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
          at += 2;
        } else if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
          return at + 9 <= bytes.length ? size(view.getUint16(at + 7), view.getUint16(at + 5)) : null;
        } else {
          const length = view.getUint16(at + 2);
          if (length < 2) return null;
          at += 2 + length;
        }
      }
    }
    return null;
  }

  // The picture's pixels at 64 x 64, RGB as the file holds them: no colour
  // management (a gamma, chromaticities or a colour profile in the file
  // change nothing, as in `torveld-tool textures import`), and a picture
  // larger than the page takes refused from its header, before it is
  // decoded. Null, with the reason noted, when it cannot be had.
  async function pictureRgba(file) {
    let size;
    try {
      size = await pictureSize(file);
    } catch (error) {
      note(`${file.name}: the browser could not read it (${error.message || error})`);
      return null;
    }
    if (!size) {
      note(`${file.name}: not a PNG, JPEG, WebP or BMP picture (no size found in its header); nothing changed`);
      return null;
    }
    if (size.width < 1 || size.height < 1 || size.width > LargestPictureSide || size.height > LargestPictureSide) {
      note(`${file.name}: ${size.width.toLocaleString('en')} x ${size.height.toLocaleString('en')} pixels, ` +
           `larger than the ${LargestPictureSide.toLocaleString('en')} x ` +
           `${LargestPictureSide.toLocaleString('en')} the page takes; nothing changed`);
      return null;
    }
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, {
        colorSpaceConversion: 'none', premultiplyAlpha: 'none',
        resizeWidth: 64, resizeHeight: 64, resizeQuality: 'high',
      });
    } catch (error) {
      note(`${file.name}: the browser cannot read it as a picture (${error.message || error})`);
      return null;
    }
    try {
      return (await framePixels(bitmap)) ?? canvasPixels(bitmap);
    } finally {
      bitmap.close();  // what was decoded goes at once, not when it is collected
    }
  }

  // A 64 x 64 bitmap's RGBA as the picture holds it, translucent pixels
  // too (as the tool drops the alpha and keeps the colour), through a video
  // frame's bytes; null where the browser gives none.
  async function framePixels(bitmap) {
    if (typeof VideoFrame !== 'function') return null;
    let frame;
    try {
      frame = new VideoFrame(bitmap, { timestamp: 0 });
      const order = { RGBA: [0, 1, 2], RGBX: [0, 1, 2], BGRA: [2, 1, 0], BGRX: [2, 1, 0] }[frame.format];
      if (!order || frame.visibleRect.width !== 64 || frame.visibleRect.height !== 64) return null;
      const layout = [{ offset: 0, stride: 4 * 64 }];
      const bytes = new Uint8Array(frame.allocationSize({ layout }));
      await frame.copyTo(bytes, { layout });
      const rgba = new Uint8ClampedArray(64 * 64 * 4);
      for (let p = 0; p < 64 * 64; p++) {
        rgba[4 * p] = bytes[4 * p + order[0]];
        rgba[4 * p + 1] = bytes[4 * p + order[1]];
        rgba[4 * p + 2] = bytes[4 * p + order[2]];
        rgba[4 * p + 3] = 255;
      }
      return rgba;
    } catch {
      return null;
    } finally {
      frame?.close();
    }
  }

  // The bitmap drawn on a canvas (whose colours are premultiplied: a
  // translucent pixel loses some of its colour, a clear one all of it).
  function canvasPixels(bitmap) {
    const scaled = document.createElement('canvas');
    scaled.width = scaled.height = 64;
    const context = scaled.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    return context.getImageData(0, 0, 64, 64).data;
  }

  async function replaceTexture(file) {
    const rgba = await pictureRgba(file);
    if (!rgba) return;
    const at = module()._torveld_editor_picture();
    const heap = module().HEAPU8;
    for (let p = 0; p < 64 * 64; p++) {
      heap[at + 3 * p] = rgba[4 * p];
      heap[at + 3 * p + 1] = rgba[4 * p + 1];
      heap[at + 3 * p + 2] = rgba[4 * p + 2];
    }
    const before = readFile(1);
    const result = module().ccall('torveld_editor_replace_texture', 'number',
                                  ['string', 'number', 'number'], [directory(), chosenTexture, at]);
    const message = module().UTF8ToString(module()._torveld_editor_message()).trim();
    if (result < 0) {
      note(message);
      return;
    }
    note(message ? `${file.name}: ${message}` : '');
    page.answer(result);
    remember(1, before, readFile(1));
    drawAll();
  }

  function changeColour() {
    const before = readFile(2);
    const palette = new Uint8Array(768);
    if (before) palette.set(before.subarray(0, 768));
    channels.forEach((field, k) => {
      const value = Math.max(0, Math.min(63, Math.round(Number(field.value) || 0)));
      field.value = String(value);
      palette[3 * chosenEntry + k] = value;
    });
    // A longer file keeps what follows the 768 bytes, as the viewer ignores it.
    const after = before && before.length > 768 ? Uint8Array.from([...palette, ...before.subarray(768)]) : palette;
    module().FS.writeFile(path(2), after);
    reload(2);
    remember(2, before, readFile(2));
    drawAll();
  }

  // --- the world as a zip and as a link -------------------------------------
  // The world's files as a zip, its writer loaded the first time.
  // An empty map closed by walls, the start in its top left corner: one
  // step, as a stroke is.
  function newMap() {
    const before = readFile(0);
    let next = '';
    for (let y = 1; y <= kSide; y++) {
      for (let x = 1; x <= kSide; x++) {
        next += x === 1 || y === 1 || x === kSide || y === kSide ? '1' : x === 2 && y === 2 ? 'A' : '0';
      }
    }
    writeCells(next);
    remember(0, before, readFile(0));
    drawAfterMapChange();
  }

  async function zipWorld() {
    const files = {};
    for (let which = 0; which < 3; which++) {
      const bytes = readFile(which);
      if (bytes) files[kNames[which]] = bytes;
    }
    return (await zipWriter()).zipSync(files, { level: 6 });
  }

  const kDownloadName = 'torveld-world.zip';
  async function download() {
    const blob = new Blob([await zipWorld()], { type: 'application/zip' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = kDownloadName;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function shareLink() {
    return location.origin + location.pathname + '#map=' + cells;
  }

  // The link to the map: the system's share sheet where the browser has
  // one, else the clipboard; the link shows below the map either way.
  async function share() {
    const link = shareLink();
    shareField.value = link;
    shareField.hidden = false;
    const words = 'it holds the map; the textures and the palette are the sample\'s';
    const data = { title: 'A Torveld map', url: link };
    if (navigator.share && (!navigator.canShare || navigator.canShare(data))) {
      try {
        await navigator.share(data);
        note('The link is shared: ' + words);
        return;
      } catch (error) {
        if (error && error.name === 'AbortError') {
          note('');
          return;
        }
      }
    }
    shareField.select();
    if (navigator.clipboard) {
      try {
        await navigator.clipboard.writeText(link);
        note('The link is copied: ' + words);
        return;
      } catch {
        // Copying is refused: the link stays selected in the field for the user.
      }
    }
    note('Copy the link below the map: ' + words);
  }

  // --- wiring ------------------------------------------------------------------
  // Mouse, pen and finger alike: the pointer that went down on the map
  // paints until it is lifted.
  mapCanvas.addEventListener('pointerdown', (event) => {
    // A run that is over (or stopped at start-up) keeps its files: painting
    // writes them, and the next walk starts on them.
    if (event.button !== 0 || stroke || !drawn) return;
    event.preventDefault();
    try {
      mapCanvas.setPointerCapture(event.pointerId);  // the stroke goes on off the map
    } catch {
      // No such pointer any more: the stroke goes on without the capture.
    }
    stroke = { before: readFile(0), pointer: event.pointerId, last: null };
    paintTo(event);
  });
  mapCanvas.addEventListener('pointermove', (event) => {
    if (stroke && event.pointerId === stroke.pointer) paintTo(event);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    mapCanvas.addEventListener(type, endStroke);
  }
  swatches.addEventListener('click', (event) => {
    const box = swatches.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * 16) / box.width);
    const y = Math.floor(((event.clientY - box.top) * 16) / box.height);
    chosenEntry = Math.max(0, Math.min(255, y * 16 + x));
    drawSwatches();
  });
  for (const field of channels) field.addEventListener('change', changeColour);
  document.getElementById('picture').addEventListener('change', (event) => {
    const [file] = event.target.files;
    event.target.value = '';
    if (file) replaceTexture(file);
  });
  for (const [id, action] of [['undo', undo], ['redo', redo], ['download', download], ['share', share],
                              ['newmap', newMap], ['walkstart', () => page.restart()]]) {
    document.getElementById(id).addEventListener('click', () => {
      if (module() && page.world()) action();
      page.focusView();
    });
  }

  // The map as large as the panel has room for: its width, and on a
  // narrow screen (the panel below the view) the height left beside Undo,
  // Redo and the brushes, so that all three are in reach while it is
  // painted.
  function fitMap() {
    if (!open()) return;
    const style = getComputedStyle(panel);
    const width = panel.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    let size = Math.min(400, width);
    if (panel.getBoundingClientRect().left < 1) {  // below the view
      const rows = document.querySelector('#editor .row').offsetHeight + brushRow.offsetHeight;
      const room = panel.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom) - rows - 16;
      size = Math.min(size, Math.max(128, room));
    }
    mapCanvas.style.width = Math.floor(size) + 'px';
  }
  new ResizeObserver(fitMap).observe(panel);

  return {
    toggle() {
      panel.hidden = !panel.hidden;
      document.getElementById('edit').setAttribute('aria-pressed', String(open()));
      document.body.classList.toggle('editing', open());
      drawAll();
    },
    // A run has started: on a new world (its history forgotten) or afresh
    // on this one ("Walk from the start", Enter after the end).
    started(newWorld) {
      if (newWorld) {
        undoSteps = [];
        redoSteps = [];
        shareField.hidden = true;
        note('');
      }
      module()._torveld_editor_watch_rays(1);
      loadCells();
      drawAll();
    },
    // A key drew a frame: the player and the rays moved.
    frameDrawn() {
      drawMap();
    },
    // Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y while the panel is open; true when
    // the key was the editor's.
    onKey(event) {
      if (!open() || !event.ctrlKey || event.altKey || event.metaKey) return false;
      if (event.code === 'KeyZ' && !event.shiftKey) {
        undo();
      } else if ((event.code === 'KeyZ' && event.shiftKey) || (event.code === 'KeyY' && !event.shiftKey)) {
        redo();
      } else {
        return false;
      }
      event.preventDefault();
      return true;
    },
    // What the panel holds and shows, for the scripts that build on it.
    cells: () => cells,
    shareLink,
    zip: zipWorld,
    steps: () => ({ undo: undoSteps.length, redo: redoSteps.length }),
    // The steps themselves, to keep with the world and to bring back.
    stepList: () => ({ undo: undoSteps, redo: redoSteps }),
    setSteps(undo, redo) {
      undoSteps = undo.slice(-kMostSteps);
      redoSteps = redo.slice(-kMostSteps);
      drawButtons();
    },
    download,
    downloadName: kDownloadName,
    mapBox: () => drawn && { ...drawn, canvas: mapCanvas.getBoundingClientRect().toJSON(),
                             scale: mapCanvas.getBoundingClientRect().width / mapCanvas.width },
    rays,
    player,
    checks: () => Array.from(checksList.children, (item) => item.textContent),
    note: () => editorNote.textContent,
  };
}

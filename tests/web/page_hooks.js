// The browser tests' view into the page, never part of the site: the
// driver puts this script into every page it opens before the page's own
// scripts run (page.evaluateOnNewDocument), and it builds `torveldPage` on
// the ES modules the page has loaded (page.js's exports, the same instances
// the page runs). `torveldPage.ready` is true once it is built.
(() => {
  if (window.top !== window) return;
  const hooks = { ready: false };
  window.torveldPage = hooks;
  const kWidth = 320;
  const kHeight = 200;

  // The 32-bit FNV-1a hash of a frame's palette indices.
  function frameHash(indices) {
    let hash = 2166136261;
    for (let i = 0; i < indices.length; i++) hash = Math.imul(hash ^ indices[i], 16777619) >>> 0;
    return hash;
  }

  // The folder picker, where a headless browser can show none: the picker
  // answers with a folder of the site's own private file system (the
  // browser's real FileSystemDirectoryHandle, which the page writes through
  // as it would a folder on the disk), with none (the page sees a browser
  // without the File System Access API), or as a user who cancels.
  const base64Of = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const privateFolder = async (name) => (await navigator.storage.getDirectory()).getDirectoryHandle(name, { create: true });
  // A folder whose file `refused` cannot be written, as when the browser's
  // permission is taken back: its createWritable() rejects, or with `when`
  // 'close', the writable's close() does (it is written aside, never put in
  // place).
  const denied = () => new DOMException('write permission was denied', 'NotAllowedError');
  const refusingFolder = (handle, refused, when) => ({
    kind: 'directory',
    name: handle.name,
    getFileHandle: async (name, options) => {
      const file = await handle.getFileHandle(name, options);
      if (name !== refused) return file;
      return {
        kind: 'file',
        name: file.name,
        getFile: () => file.getFile(),
        createWritable: async () => {
          if (when !== 'close') throw denied();
          const writable = await file.createWritable();
          return {
            write: (data) => writable.write(data),
            abort: () => writable.abort(),
            close: async () => {
              await writable.abort();
              throw denied();
            },
          };
        },
      };
    },
  });
  const folders = {
    asked: 0,
    // Picks answer with the private folder `name`; with `refused`, a file
    // name whose writing fails (`when`: 'open' or 'close').
    pick: (name, refused = null, when = 'open') => {
      window.showDirectoryPicker = async (options) => {
        folders.asked++;
        folders.options = JSON.stringify(options);
        const handle = await privateFolder(name);
        return refused ? refusingFolder(handle, refused, when) : handle;
      };
    },
    cancel: () => {
      window.showDirectoryPicker = async () => {
        folders.asked++;
        throw new DOMException('The user aborted a request.', 'AbortError');
      };
    },
    none: () => {
      window.showDirectoryPicker = undefined;
    },
    // The files of the private folder `name`, base64 by name.
    read: async (name) => {
      const found = {};
      for await (const [entry, handle] of (await privateFolder(name)).entries()) {
        found[entry] = base64Of(new Uint8Array(await (await handle.getFile()).arrayBuffer()));
      }
      return found;
    },
    remove: async (name) => (await navigator.storage.getDirectory()).removeEntry(name, { recursive: true }),
  };

  function build(page) {
    const module = () => page.module;
    // A text in the module's heap for `call` (a long one would not fit on
    // its stack).
    const withText = (text, call) => {
      const length = module().lengthBytesUTF8(text) + 1;
      const at = module()._malloc(length);
      try {
        module().stringToUTF8(text, at, length);
        return call(at);
      } finally {
        module()._free(at);
      }
    };
    const worlds = () => module().FS.readdir('/').filter((name) => name.endsWith('world') || /world-\d+$/.test(name));
    Object.assign(hooks, {
      state: () => page.state,
      world: () => (page.world ? page.world.directory : ''),
      frames: () => module()._torveld_frames(),
      indices: () => Array.from(page.screenIndices()),
      indicesBase64: () => page.base64(page.screenIndices()),
      // The page's own 320 x 200 picture as RGB.
      rgbBase64: () => {
        const rgba = page.screen.getContext('2d').getImageData(0, 0, kWidth, kHeight).data;
        const rgb = new Uint8Array(kWidth * kHeight * 3);
        for (let i = 0, j = 0; i < rgba.length; i += 4, j += 3) {
          rgb[j] = rgba[i];
          rgb[j + 1] = rgba[i + 1];
          rgb[j + 2] = rgba[i + 2];
        }
        return page.base64(rgb);
      },
      errorLine: () => document.getElementById('error').textContent,
      clearError: () => {
        const line = document.getElementById('error');
        line.textContent = '';
        line.style.display = 'none';
      },
      label: () => (page.world ? page.world.label : ''),
      // The world keeper: the start-up's restore done; every write of the
      // world into the browser's storage done.
      keeper: { ready: () => page.keeper.ready(), settled: () => page.keeper.settled() },
      // Play `keys` as ?keys= does; resolves when the walk is over.
      playKeys: (keys) => Promise.resolve(page.playKeys(keys)),
      // The worlds in the module's memory, and the bytes of their files.
      worlds,
      worldBytes: () => worlds().reduce((sum, directory) => sum +
          module().FS.readdir('/' + directory).filter((name) => name !== '.' && name !== '..')
            .reduce((bytes, name) => bytes + module().FS.stat('/' + directory + '/' + name).size, 0), 0),
      // A file of the world as the page holds it now, base64; null when none.
      file: (name) => {
        try {
          return page.base64(module().FS.readFile(page.world.directory + '/' + name));
        } catch {
          return null;
        }
      },
      // Restart the world and play `keys` (the --keys escapes) at once,
      // hashing every frame shown; returns the hashes.
      hashedWalk: (keys) => {
        const hashes = [];
        module().frameShown = () => hashes.push(frameHash(page.screenIndices()));
        try {
          page.start();
          withText(keys, (at) => module()._torveld_play_keys(at));
        } finally {
          module().frameShown = null;
        }
        return hashes;
      },
      // From now on, the hash of every frame shown and when it came
      // (performance.now()); `recorded()` gives them.
      record: () => {
        const frames = [];
        module().frameShown = () => frames.push({ hash: frameHash(page.screenIndices()), at: performance.now() });
        hooks.recorded = () => frames.slice();
      },
      recorded: () => [],
      // The module's memory, and a way to make it grow: a block that large
      // taken and given back.
      memoryBytes: () => module().HEAPU8.buffer.byteLength,
      growMemory: (megabytes) => {
        const at = module()._malloc(megabytes << 20);
        if (!at) return 0;
        module()._free(at);
        return 1;
      },
      folders,
      editor: {
        ...page.editor,
        zipBase64: async () => page.base64(await page.editor.zip()),
      },
      ready: true,
    });
  }

  addEventListener('DOMContentLoaded', () => {
    if (!document.querySelector('script[type="module"][src="page.js"]')) return;
    import(new URL('page.js', document.baseURI).href).then(build, (error) => {
      hooks.error = String(error);
    });
  });
})();

// The worlds the page keeps in the browser's own storage (IndexedDB): the
// world being edited, kept after every change, and the last ten edited
// worlds, under their names, for "Recent worlds". A record is everything a
// world needs to come back as it was left:
//
//   { id, name, updated, origin, files: { 'MAP.DAT': Uint8Array, ... },
//     undo: [{ which, before, after }], redo: [...] }
//
// (a file the world lacks is absent from `files`; an undo step's `before`
// or `after` is null where the file did not exist). The store never throws
// at its callers' feet: a refusal (storage full, storage switched off, a
// private window) rejects with a StoreRefusal whose message says so in
// words a user reads; the world in the page is untouched by it.

const kDatabase = 'torveld-worlds';
const kVersion = 1;
export const kRecentWorlds = 10;
// Undo steps kept with a world; the editor may hold more in memory.
export const kKeptSteps = 100;

export class StoreRefusal extends Error {}

function refusalOf(error, doing) {
  const name = (error && error.name) || '';
  if (name === 'QuotaExceededError') {
    return new StoreRefusal(`The browser's storage for this site is full, so ${doing} was not kept ` +
                            '(QuotaExceededError). The world is still here: "Download world" keeps it as a zip, ' +
                            'and deleting worlds under "Recent worlds" makes room');
  }
  return new StoreRefusal(`The browser refused to keep ${doing} (${name || 'error'}: ` +
                          `${(error && error.message) || 'no reason given'}). The world is still here: ` +
                          '"Download world" keeps it as a zip');
}

function request(action) {
  return new Promise((resolve, reject) => {
    action.onsuccess = () => resolve(action.result);
    action.onerror = () => reject(action.error);
  });
}

function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error || new DOMException('aborted', 'AbortError'));
  });
}

// The store, or a rejection with the reason when the browser gives none.
export async function openWorldStore(factory = globalThis.indexedDB) {
  if (!factory) throw new StoreRefusal('This browser offers the page no storage, so edits last only while the page is open');
  let database;
  try {
    const opening = factory.open(kDatabase, kVersion);
    opening.onupgradeneeded = () => {
      const db = opening.result;
      db.createObjectStore('worlds', { keyPath: 'id' });
      db.createObjectStore('meta');
    };
    database = await request(opening);
  } catch (error) {
    throw refusalOf(error, 'any world');
  }

  async function inTransaction(stores, mode, doing, work) {
    try {
      const transaction = database.transaction(stores, mode);
      const done = finished(transaction);
      done.catch(() => {});  // heard below, or through the work's own failure
      const result = await work(transaction);
      await done;
      return result;
    } catch (error) {
      throw refusalOf(error, doing);
    }
  }

  const summaries = (transaction) => new Promise((resolve, reject) => {
    const list = [];
    const cursor = transaction.objectStore('worlds').openCursor();
    cursor.onerror = () => reject(cursor.error);
    cursor.onsuccess = () => {
      const at = cursor.result;
      if (!at) return resolve(list.sort((a, b) => b.updated - a.updated));
      list.push({ id: at.value.id, name: at.value.name, updated: at.value.updated });
      at.continue();
    };
  });

  return {
    // Keep `record` as the world being edited, and let no more than
    // kRecentWorlds be kept: the ones changed longest ago go.
    async keep(record) {
      const kept = { ...record, updated: Date.now(),
                     undo: record.undo.slice(-kKeptSteps), redo: record.redo.slice(-kKeptSteps) };
      return inTransaction(['worlds', 'meta'], 'readwrite', `"${record.name}"`, async (transaction) => {
        const worlds = transaction.objectStore('worlds');
        worlds.put(kept);
        transaction.objectStore('meta').put(record.id, 'current');
        const list = await summaries(transaction);
        for (const old of list.filter((world) => world.id !== record.id).slice(kRecentWorlds - 1)) {
          worlds.delete(old.id);
        }
      });
    },
    // The world being edited when the page was left, or null.
    async current() {
      return inTransaction(['worlds', 'meta'], 'readonly', 'the world', async (transaction) => {
        const id = await request(transaction.objectStore('meta').get('current'));
        if (id === undefined) return null;
        return (await request(transaction.objectStore('worlds').get(id))) || null;
      });
    },
    // No world is being edited (the sample world, say, until it changes).
    async leave() {
      return inTransaction(['meta'], 'readwrite', 'the world', async (transaction) => {
        transaction.objectStore('meta').delete('current');
      });
    },
    async get(id) {
      return inTransaction(['worlds'], 'readonly', 'the world', async (transaction) =>
        (await request(transaction.objectStore('worlds').get(id))) || null);
    },
    // [{ id, name, updated }], the last changed first.
    async recent() {
      return inTransaction(['worlds'], 'readonly', 'the list of worlds', summaries);
    },
    async rename(id, name) {
      return inTransaction(['worlds'], 'readwrite', `the name "${name}"`, async (transaction) => {
        const worlds = transaction.objectStore('worlds');
        const record = await request(worlds.get(id));
        if (record) worlds.put({ ...record, name });
      });
    },
    async remove(id) {
      return inTransaction(['worlds', 'meta'], 'readwrite', 'the change', async (transaction) => {
        transaction.objectStore('worlds').delete(id);
        const meta = transaction.objectStore('meta');
        if ((await request(meta.get('current'))) === id) meta.delete('current');
      });
    },
  };
}

// Keeps a world after every change without queueing a write per change:
// `changed()` asks for the world (`snapshot()`) to be kept; while a write is
// under way, further changes make one more write, of the latest state, when
// it ends. `report(refusal or null)` hears how each write went; `settled()`
// resolves when nothing is left to write.
export function createAutosaver(keep, snapshot, report) {
  let writing = null;
  let again = false;
  async function write() {
    do {
      again = false;
      const record = snapshot();
      if (!record) continue;
      try {
        await keep(record);
        report(null);
      } catch (error) {
        report(error instanceof StoreRefusal ? error : new StoreRefusal(String(error)));
      }
    } while (again);
    writing = null;
  }
  return {
    changed() {
      if (writing) {
        again = true;
      } else {
        writing = write();
      }
    },
    settled: () => writing || Promise.resolve(),
  };
}

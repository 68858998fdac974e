// A key held by something other than the keyboard (an on-screen control, a
// gamepad's direction), repeated as the window repeats a held key: the
// press, then the first repeat the contract's delay after it and the next
// ones at its rate, each a key down through the page's own path. One key is
// held at a time, as on a keyboard: holding another takes over.
import { KeyRepeat } from './contract.js';

// When repeat `count` (from 0) falls due, in ms after the press: the
// window's own sum, in whole milliseconds.
export function repeatDueMs(count) {
  return KeyRepeat.delayMs + Math.floor((count * 10000) / KeyRepeat.repeatsPerTenSeconds);
}

// The most repeats that catch up at once after the page was kept busy, as
// the keyboard's buffer holds them.
const kMostAtOnce = 15;

// `page.press(code, key)` and `page.release(code)` reach the module.
export function createHold(page) {
  let held = null;  // { code, key, since, repeats, timer, owner }

  function schedule() {
    const due = held.since + repeatDueMs(held.repeats);
    held.timer = setTimeout(fire, Math.max(0, due - performance.now()));
  }

  function fire() {
    if (!held) return;
    const now = performance.now();
    let caught = 0;
    while (held && held.since + repeatDueMs(held.repeats) <= now) {
      held.repeats++;
      if (caught++ < kMostAtOnce) page.press(held.code, held.key);
    }
    if (held) schedule();
  }

  return {
    // Hold the key `code` (its text `key`) for `owner` (whoever will let it
    // go): pressed at once, then repeated until released.
    hold(code, key, owner) {
      if (held && held.code === code && held.owner === owner) return;
      this.release();
      held = { code, key, owner, since: performance.now(), repeats: 0, timer: 0 };
      page.press(code, key);
      if (held) schedule();
    },
    // Let the held key go (only `owner`'s, when given).
    release(owner) {
      if (!held || (owner !== undefined && held.owner !== owner)) return;
      clearTimeout(held.timer);
      const { code } = held;
      held = null;
      page.release(code);
    },
    holding: () => (held ? held.code : null),
  };
}

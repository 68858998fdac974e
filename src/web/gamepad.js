// Gamepads, through the browser's Gamepad API, with the window's mapping:
// the d-pad and the left stick step and turn as 8, 2, 4 and 6, the B button
// and Back give Escape; a held one repeats as a held key does (repeat.js),
// the newest one pressed acting, one at a time. Only pads the browser maps
// to the standard layout are read; another is ignored, with one note.
const kStickThreshold = 0.5;
// Standard mapping: buttons 12..15 the d-pad, 1 B, 8 Back; axes 0 and 1
// the left stick (negative: left and up).
const kInputs = [
  // [name, KeyboardEvent code, key, is it held in this state]
  ['up', 'Digit8', '8', (pad) => pressed(pad, 12)],
  ['down', 'Digit2', '2', (pad) => pressed(pad, 13)],
  ['left', 'Digit4', '4', (pad) => pressed(pad, 14)],
  ['right', 'Digit6', '6', (pad) => pressed(pad, 15)],
  ['stick up', 'Digit8', '8', (pad) => stick(pad) === 'up'],
  ['stick down', 'Digit2', '2', (pad) => stick(pad) === 'down'],
  ['stick left', 'Digit4', '4', (pad) => stick(pad) === 'left'],
  ['stick right', 'Digit6', '6', (pad) => stick(pad) === 'right'],
  ['B', 'Escape', 'Escape', (pad) => pressed(pad, 1)],
  ['Back', 'Escape', 'Escape', (pad) => pressed(pad, 8)],
];

function pressed(pad, index) {
  const button = pad.buttons[index];
  return button !== undefined && (button.pressed || button.value > 0.5);
}

// The left stick's direction past the threshold, the larger axis winning.
function stick(pad) {
  const x = Number(pad.axes[0]) || 0;
  const y = Number(pad.axes[1]) || 0;
  if (Math.max(Math.abs(x), Math.abs(y)) < kStickThreshold) return null;
  if (Math.abs(x) > Math.abs(y)) return x < 0 ? 'left' : 'right';
  return y < 0 ? 'up' : 'down';
}

// `page.hold` holds and releases keys; `page.note(text)` says something to
// the user once.
// Returns { start() }: the pads are read from then on.
export function installGamepads(page) {
  if (!navigator.getGamepads) return { start() {} };
  const noted = new Set();  // the pads without the standard mapping already noted
  let was = new Set();       // the inputs held at the last look, by pad and name
  let acting = null;         // the input that holds the key
  let polling = false;

  function look() {
    const now = new Set();
    const fresh = [];
    let any = false;
    for (const pad of navigator.getGamepads()) {
      if (!pad || pad.connected === false) continue;
      any = true;
      if (pad.mapping !== 'standard') {
        if (!noted.has(pad.id)) {
          noted.add(pad.id);
          page.note(`The gamepad "${pad.id}" has no standard mapping, so the page leaves it alone`);
        }
        continue;
      }
      for (const [name, code, key, held] of kInputs) {
        if (!held(pad)) continue;
        const input = `${pad.index}:${name}`;
        now.add(input);
        if (!was.has(input)) fresh.push({ input, code, key });
      }
    }
    // The newest press acts; letting the acting one go lets its key go.
    if (fresh.length) {
      acting = fresh[0].input;
      page.hold.hold(fresh[0].code, fresh[0].key, 'gamepad:' + acting);
    } else if (acting && !now.has(acting)) {
      page.hold.release('gamepad:' + acting);
      acting = null;
    }
    was = now;
    polling = any;
    if (polling) requestAnimationFrame(look);
  }

  function poll() {
    if (polling) return;
    polling = true;
    requestAnimationFrame(look);
  }
  return {
    start() {
      addEventListener('gamepadconnected', poll);
      addEventListener('gamepaddisconnected', () => {
        if (acting) page.hold.release('gamepad:' + acting);
        acting = null;
        was = new Set();
      });
      poll();  // a pad already known to the page
    },
  };
}

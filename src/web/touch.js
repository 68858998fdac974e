// The on-screen controls: five buttons that give the keys 8, 2, 4, 6 and
// Escape through the page's own key path, held ones repeating as a held key
// does (repeat.js). Shown by themselves where the primary pointer is coarse
// or the screen takes touch, hidden elsewhere; the "Controls" button in the
// page's bar shows or hides them, remembered in this browser; ?touch=1 and
// ?touch=0 force them. Below the view when the page stands upright, in the
// margins beside it when it lies on its side; never over it. A finger may
// slide from one control to another without lifting; the control under the
// newest finger acts, one at a time.
const kControls = [
  // [accessible name, KeyboardEvent code, key, glyph, group]
  ['Step forward', 'Digit8', '8', '\u25B2', 'walk'],
  ['Step back', 'Digit2', '2', '\u25BC', 'walk'],
  ['Turn left', 'Digit4', '4', '\u25C0', 'turn'],
  ['Turn right', 'Digit6', '6', '\u25B6', 'turn'],
  ['Escape', 'Escape', 'Escape', 'Esc', 'escape'],
];
const kRemembered = 'torveld.controls';

const kStyle = `
  #play { flex: 1; min-width: 0; min-height: 0; display: grid;
          grid-template: "stage" minmax(0, 1fr) / minmax(0, 1fr); }
  #play > #stage { grid-area: stage; touch-action: none; }
  #play.controls { grid-template: "stage stage stage" minmax(0, 1fr) "walk escape turn" auto
                                  / 1fr auto 1fr; }
  #play .pad { display: none; gap: 8px; align-items: center; justify-content: center;
               padding: 6px 8px; }
  #play.controls .pad { display: flex; }
  #play .pad-walk { grid-area: walk; padding-left: max(8px, env(safe-area-inset-left));
                    padding-bottom: max(6px, env(safe-area-inset-bottom)); }
  #play .pad-turn { grid-area: turn; padding-right: max(8px, env(safe-area-inset-right));
                    padding-bottom: max(6px, env(safe-area-inset-bottom)); }
  #play .pad-escape { grid-area: escape; padding-bottom: max(6px, env(safe-area-inset-bottom)); }
  @media (orientation: landscape) {
    #play.controls { grid-template: "walk stage escape" auto "walk stage turn" minmax(0, 1fr)
                                    / auto minmax(0, 1fr) auto; }
    #play .pad-walk { flex-direction: column; padding-bottom: max(6px, env(safe-area-inset-bottom)); }
    #play .pad-turn, #play .pad-escape { padding-right: max(8px, env(safe-area-inset-right)); }
  }
  #play .control { width: 56px; height: 56px; padding: 0; font: 22px/1 system-ui, sans-serif;
                   color: #eee; background: #2a2a2a; border: 1px solid #666; border-radius: 12px;
                   touch-action: none; user-select: none; -webkit-user-select: none;
                   -webkit-touch-callout: none; -webkit-tap-highlight-color: transparent; cursor: pointer; }
  #play .control.held { background: #3d5a78; border-color: #8ac; }
  #play .pad-escape .control { font-size: 16px; }
  @media (max-height: 420px) and (orientation: landscape) {
    #play .control { width: 48px; height: 48px; }
  }
`;

// Whether this device is one for the controls: a coarse primary pointer or
// a screen that takes touch (what it can do, never what it calls itself).
export function touchDevice() {
  return matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;
}

// `page.hold` holds and releases keys; `page.stage` is the view's box;
// `page.layoutChanged()` is told when the controls come or go.
export function installControls(page) {
  const style = document.createElement('style');
  style.textContent = kStyle;
  document.head.append(style);

  // The view and the controls in one grid, the controls outside the view's box.
  const play = document.createElement('div');
  play.id = 'play';
  page.stage.replaceWith(play);
  play.append(page.stage);
  const pads = {};
  for (const group of ['walk', 'turn', 'escape']) {
    pads[group] = document.createElement('div');
    pads[group].className = 'pad pad-' + group;
    play.append(pads[group]);
  }
  for (const [name, code, key, glyph, group] of kControls) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'control';
    button.tabIndex = -1;  // the view keeps the keyboard's focus
    button.setAttribute('aria-label', name);
    button.dataset.code = code;
    button.dataset.key = key;
    button.textContent = glyph;
    pads[group].append(button);
  }

  // The toggle in the bar, before the status line.
  const toggle = document.createElement('button');
  toggle.id = 'controls-toggle';
  toggle.type = 'button';
  toggle.textContent = 'Controls';
  toggle.title = 'Show or hide the on-screen controls';
  document.getElementById('bar').insertBefore(toggle, document.getElementById('status'));

  const forced = new URLSearchParams(location.search).get('touch');
  let remembered = null;
  try {
    remembered = localStorage.getItem(kRemembered);
  } catch {
    // No storage (private window, refused): nothing is remembered.
  }
  let shown = forced === '1' ? true : forced === '0' ? false
      : remembered === 'shown' ? true : remembered === 'hidden' ? false : touchDevice();

  let pointer = null;  // the finger (or pen, or mouse) that acts: its id
  let under = null;    // the control it is on

  function show(on) {
    shown = on;
    play.classList.toggle('controls', on);
    toggle.setAttribute('aria-pressed', String(on));
    if (!on) letGo();
    page.layoutChanged();
  }
  show(shown);
  toggle.addEventListener('click', () => {
    show(!shown);
    try {
      localStorage.setItem(kRemembered, shown ? 'shown' : 'hidden');
    } catch {
      // No storage (private window, refused): the choice lasts this visit only.
    }
    document.getElementById('screen').focus();
  });

  function controlAt(x, y) {
    const element = document.elementFromPoint(x, y);
    const control = element && element.closest ? element.closest('#play .control') : null;
    return control;
  }

  function onto(control) {
    if (control === under) return;
    if (under) under.classList.remove('held');
    under = control;
    if (control) {
      control.classList.add('held');
      page.hold.hold(control.dataset.code, control.dataset.key, 'controls');
    } else {
      page.hold.release('controls');
    }
  }

  function letGo() {
    pointer = null;
    onto(null);
  }

  play.addEventListener('pointerdown', (event) => {
    const control = event.target.closest ? event.target.closest('#play .control') : null;
    if (!control || (event.pointerType === 'mouse' && event.button !== 0)) return;
    event.preventDefault();  // no focus, no emulated mouse, no gesture
    if (control.hasPointerCapture(event.pointerId)) control.releasePointerCapture(event.pointerId);
    pointer = event.pointerId;
    under = null;
    onto(control);
  });
  document.addEventListener('pointermove', (event) => {
    if (event.pointerId !== pointer) return;
    onto(controlAt(event.clientX, event.clientY));
  });
  for (const type of ['pointerup', 'pointercancel']) {
    document.addEventListener(type, (event) => {
      if (event.pointerId === pointer) letGo();
    });
  }
  window.addEventListener('blur', letGo);
  play.addEventListener('contextmenu', (event) => {
    if (event.target.closest && event.target.closest('#play .control')) event.preventDefault();
  });
  // A control pressed without a pointer (the keyboard, assistive
  // technology): one key, as a tap gives it.
  play.addEventListener('click', (event) => {
    const control = event.target.closest ? event.target.closest('#play .control') : null;
    if (!control || event.detail !== 0) return;
    page.hold.hold(control.dataset.code, control.dataset.key, 'click');
    page.hold.release('click');
  });

  return {
    shown: () => shown,
    // The help line's words for walking with what the device has.
    help() {
      if (!shown) return '8 2 walk, 4 6 turn, Esc ends';
      const where = matchMedia('(orientation: landscape)').matches ? 'beside' : 'below';
      return `the buttons ${where} walk and turn`;
    },
  };
}

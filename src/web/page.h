// What the page's run offers the editor (editor.cpp): the canvas, the run's
// state, and a change of the world while the run walks.
#pragma once

#include <functional>

#include "render/ray_caster.h"
#include "run/session.h"
#include "web/canvas_display.h"
#include "web/contract.h"

namespace torveld::web {

CanvasDisplay& Canvas();

// The page's run, or null when none is under way (before the first start,
// after Escape, after a run-time error's report).
run::Session* CurrentSession();

// Record where each column's ray ends into `ends` (null: nowhere), in this
// run and in every run started later.
void WatchRays(render::RayEnds* ends);

// While the run walks: `change` (a file of the world loaded again by the
// program's own loader), then the view drawn again from where the player
// stands and as it looks, and shown. It draws no frame of the walk: no key
// was taken, the frame count and the frame hashes stay. A run-time error is
// reported as one during a key's Step is. Otherwise nothing happens: a run
// that is over starts on the changed files next time. Returns the run's state.
RunState ChangeWorld(const std::function<void(run::Session&)>& change);

}  // namespace torveld::web

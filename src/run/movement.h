// Moving the player by the requested displacement and holding it off the
// walls.
#pragma once

#include "engine/engine_state.h"

namespace torveld::run {

// Move by (moveX, moveY), rounded to whole world units, then for each axis
// on its own look at the one neighbouring cell on the side the displacement
// points to (a zero displacement counts as the low side) and, when it is a
// wall and the position has come within the wall margin, set the position
// back to the margin inside its own cell. The displacement is then cleared:
// it is used up by the move. The walls are the world's mapGrid.
void ApplyMove(engine::Player& player, const engine::World& world);

}  // namespace torveld::run

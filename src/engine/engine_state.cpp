/*
 * The nothrow new yields null instead of throwing std::bad_alloc, so exhausted memory becomes a
 * RunTimeError.
 */
#include "engine/engine_state.h"

#include <new>

#include "engine/runtime_error.h"

namespace torveld::engine {

std::unique_ptr<State> AllocateState() {
  std::unique_ptr<State> state(new (std::nothrow) State());
  if (state == nullptr) Fail(kOutOfMemory, Step::kStateMemory);
  return state;
}

}  // namespace torveld::engine

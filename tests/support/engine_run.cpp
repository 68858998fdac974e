/*
 * Gives the run its keyboard; the member initialisers build the rest.
 */
#include "support/engine_run.h"

#include "input/key_source.h"

namespace torveld::testing {

EngineRun::EngineRun(std::vector<std::string> keys) : keyboard(input::ListKeys(std::move(keys))) {}

}  // namespace torveld::testing

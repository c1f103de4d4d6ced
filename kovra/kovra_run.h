// The volume program from its input to its output: reads L and D from kovra.in, searches for the
// largest volume of the truncated cone, writes it with ten decimals to kovra.out, both in the
// current directory.
#pragma once

namespace kovra {

// Runs after start-up and returns once the answer is written; a failure ends the run with the
// report instead, through the runtime.
void RunKovra();

}  // namespace kovra

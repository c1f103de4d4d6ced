/*
 * Starts the runtime first, then runs the volume program to completion.
 */
#include "common/startup.h"
#include "kovra/kovra_run.h"

int main() {
  runtime::StartUp();
  kovra::RunKovra();
  return 0;
}

/*
 * Starts the runtime first, then counts regions; returning 0 means the answer was written.
 */
#include "common/startup.h"
#include "quorl/quorl_run.h"

int main() {
  runtime::StartUp();
  quorl::RunQuorl();
  return 0;
}

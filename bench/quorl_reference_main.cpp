// quorl with a reference labeller in place of the segment labeller: the same program otherwise, for
// timing labellers side by side on whole runs. QUORL_REFERENCE names the labeller's class.
#include "common/startup.h"
#include "models/quorl_frontier_labeller.h"
#include "models/quorl_reference_labeller.h"
#include "quorl/quorl_run.h"

int main() {
  runtime::StartUp();
  quorl::RunQuorlWith<quorl_reference::QUORL_REFERENCE>();
  return 0;
}

// Start-up, common to both programs: descriptors 0 to 2 held open, SIGXFSZ and SIGPIPE ignored, the
// fault handler that turns processor exceptions into the report, and the floating-point
// environment. The recorded failure and both data channels need nothing: a process starts with no
// code recorded and no data file open.
#pragma once

namespace runtime {

void StartUp();

}  // namespace runtime

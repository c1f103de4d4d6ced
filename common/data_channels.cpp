/*
 * Holds the single input and output channel for the process; for the report, the output's buffer
 * is flushed first, then both files are closed.
 */
#include "common/data_channels.h"

namespace runtime {

namespace {
TextInput inputChannel;
TextOutput outputChannel;
}  // namespace

TextInput& InputChannel() { return inputChannel; }
TextOutput& OutputChannel() { return outputChannel; }

void FlushOutputForReport() { outputChannel.FlushQuietly(); }

void CloseDataFilesForReport() {
  inputChannel.CloseQuietly();
  outputChannel.CloseQuietly();
}

}  // namespace runtime

// A library whose detach code writes to standard output when the process ends through the
// libraries' detach code: tests/support/fault_program.cpp loads it, and after a fault it must
// never write.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_DETACH) {
    static constexpr char Note[] = "detached\r\n";
    DWORD written = 0;
    ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), Note, sizeof Note - 1, &written, nullptr);
  }
  return TRUE;
}

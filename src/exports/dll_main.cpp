// The DLL's entry routine. Loading and unloading do nothing: the controller
// and drive records are static and start zeroed, and nothing is written back
// when the library is unloaded (the host ejects or shuts down first).
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

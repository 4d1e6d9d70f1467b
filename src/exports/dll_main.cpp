// The DLL's entry routine. Loading and unloading do nothing: the default
// controller's record is static and starts zeroed, and nothing is written
// back when the library is unloaded (the host ejects or shuts down first, or
// destroys its controllers).
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

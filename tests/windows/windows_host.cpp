// A Windows host session against vorn.dll, as an emulator drives it: the DLL
// is loaded by name, every export is looked up by name and by ordinal, a
// disk session runs through the ports with images built on the fly, and a
// controller of the instance API is made and driven through its calls. Run
// under Wine by run-under-wine.sh. Exits non-zero on any mismatch.
//
// The DLL's import of WriteFile is pointed at a function of the host's that
// can make the in-place rewrite of one image file fail after a chosen number
// of bytes, so that the copy guarding the write-back can be seen kept.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "fixture/dsk_builder.h"
#include "state_session.h"
#include "vorn/vorn.h"

namespace {

using vorn_test::BuildImage;
using vorn_test::DiskSpec;
using vorn_test::PatternByte;
using vorn_test::PlainDisk;
using vorn_test::ReadFileBytes;
using vorn_test::WriteFileBytes;
using vorn_state_session::Session;

int passed = 0;
int failed = 0;

void Check(bool ok, const char* format, ...) {
  if (ok) {
    ++passed;
    return;
  }
  ++failed;
  std::va_list args;
  va_start(args, format);
  std::fputs("FAIL: ", stdout);
  std::vprintf(format, args);
  std::fputs("\n", stdout);
  va_end(args);
}

// The fifteen exports, resolved at run time the way a host binds them.
struct Exports {
  decltype(&vorn_DataPortRead) DataPortRead;
  decltype(&vorn_DataPortWrite) DataPortWrite;
  decltype(&vorn_DiskInserted) DiskInserted;
  decltype(&vorn_EjectDisk) EjectDisk;
  decltype(&vorn_Initialise) Initialise;
  decltype(&vorn_InsertDisk) InsertDisk;
  decltype(&vorn_SetActiveCallback) SetActiveCallback;
  decltype(&vorn_SetDiskModel) SetDiskModel;
  decltype(&vorn_SetMotorState) SetMotorState;
  decltype(&vorn_SetRandomMethod) SetRandomMethod;
  decltype(&vorn_Shutdown) Shutdown;
  decltype(&vorn_StatusPortRead) StatusPortRead;
  decltype(&vorn_LoadState) LoadState;
  decltype(&vorn_SaveState) SaveState;
  decltype(&vorn_AdvanceTime) AdvanceTime;
};
Exports vorn;

// The export table a host relies on: name, ordinal and bytes of arguments.
struct ExportEntry {
  const char* name;
  WORD ordinal;
  uint32_t argument_bytes;
};
constexpr ExportEntry kExports[] = {
    {"vorn_DataPortRead", 1, 0},      {"vorn_DataPortWrite", 2, 4},  {"vorn_DiskInserted", 3, 4},
    {"vorn_EjectDisk", 4, 4},         {"vorn_Initialise", 5, 0},     {"vorn_InsertDisk", 6, 8},
    {"vorn_SetActiveCallback", 7, 4}, {"vorn_SetMotorState", 8, 4},  {"vorn_SetRandomMethod", 9, 4},
    {"vorn_Shutdown", 10, 0},         {"vorn_StatusPortRead", 11, 0}, {"vorn_SetDiskModel", 12, 4},
    {"vorn_LoadState", 13, 8},        {"vorn_SaveState", 14, 8},     {"vorn_AdvanceTime", 15, 4},
};
constexpr int kExportCount = sizeof kExports / sizeof kExports[0];

bool ResolveExports(HMODULE dll) {
  FARPROC found[kExportCount] = {};
  bool all = true;
  for (int i = 0; i < kExportCount; ++i) {
    const ExportEntry& e = kExports[i];
    FARPROC by_name = GetProcAddress(dll, e.name);
    FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal));
    Check(by_name != nullptr, "%s not exported by name", e.name);
    Check(by_ordinal != nullptr, "ordinal %u not exported", e.ordinal);
    Check(by_name == by_ordinal, "%s and ordinal %u are different functions", e.name, e.ordinal);
    for (int k = 0; k < i; ++k) Check(found[k] != by_name, "%s shares its address with %s", e.name, kExports[k].name);
    // A decorated name would mean the table exports the standard-call symbols.
    std::string decorated = std::string(e.name) + "@" + std::to_string(e.argument_bytes);
    Check(GetProcAddress(dll, decorated.c_str()) == nullptr, "decorated name %s is exported", decorated.c_str());
    Check(GetProcAddress(dll, ("_" + decorated).c_str()) == nullptr, "decorated name _%s is exported",
          decorated.c_str());
    found[i] = by_name;
    all = all && by_name != nullptr && by_name == by_ordinal;
  }
  Check(GetProcAddress(dll, MAKEINTRESOURCEA(38)) == nullptr, "an ordinal 38 is exported");
  Check(GetProcAddress(dll, "DllMain") == nullptr, "DllMain is exported");
  if (!all) return false;
  // Through void (*)(), the generic function pointer type, as a host's binding does.
  auto bind = [&](auto& slot, int i) {
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(reinterpret_cast<void (*)()>(found[i]));
  };
  bind(vorn.DataPortRead, 0);
  bind(vorn.DataPortWrite, 1);
  bind(vorn.DiskInserted, 2);
  bind(vorn.EjectDisk, 3);
  bind(vorn.Initialise, 4);
  bind(vorn.InsertDisk, 5);
  bind(vorn.SetActiveCallback, 6);
  bind(vorn.SetMotorState, 7);
  bind(vorn.SetRandomMethod, 8);
  bind(vorn.Shutdown, 9);
  bind(vorn.StatusPortRead, 10);
  bind(vorn.SetDiskModel, 11);
  bind(vorn.LoadState, 12);
  bind(vorn.SaveState, 13);
  bind(vorn.AdvanceTime, 14);
  return true;
}

#if defined(__i386__)
// Calls `function` with `count` 32-bit words pushed right to left, as a
// caller of a standard-call function does, and returns the bytes of them that
// are still on the stack afterwards: 0 when the function removed its own
// arguments. The function's result (EAX) goes to *result.
extern "C" uint32_t __cdecl vorn_host_StackLeft(FARPROC function, uint32_t count, const uint32_t* words,
                                                 uint32_t* result);
asm(R"(
  .text
  .globl _vorn_host_StackLeft
_vorn_host_StackLeft:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  movl 12(%ebp), %ecx
  movl 16(%ebp), %esi
  movl %esp, %edi
1:
  testl %ecx, %ecx
  jz 2f
  decl %ecx
  pushl (%esi,%ecx,4)
  jmp 1b
2:
  call *8(%ebp)
  movl 20(%ebp), %ecx
  movl %eax, (%ecx)
  movl %edi, %eax
  subl %esp, %eax
  movl %edi, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

// Each export, called with its arguments on the stack, removes them itself.
// The calls form a short session of their own: inert ports before the first
// reset, a reset, VERSION, and an insert of a file that does not exist.
extern "C" uint32_t __cdecl vorn_host_CdeclProbe(uint32_t value) { return value + 1; }
extern "C" uint32_t __stdcall vorn_host_StdcallProbe(uint32_t value) { return value + 2; }

void CheckStandardCall(HMODULE dll) {
  // The measure itself: a C-call function leaves its argument, a standard-call one does not.
  const uint32_t word = 40;
  uint32_t result = 0;
  Check(vorn_host_StackLeft(reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&vorn_host_CdeclProbe)), 1,
                            &word, &result) == 4 && result == 41,
        "the stack measure does not see a C-call function's argument");
  Check(vorn_host_StackLeft(reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&vorn_host_StdcallProbe)), 1,
                            &word, &result) == 0 && result == 42,
        "the stack measure sees a standard-call function's argument");
  struct Call {
    const char* name;
    std::vector<uint32_t> words;
    int expect_result;  // -1: none looked at
  };
  const char* missing = "Z:\\no\\such\\directory\\vorn.dsk";
  const Call calls[] = {
      {"vorn_StatusPortRead", {}, 0x00},  // ports inert until the first reset
      {"vorn_DataPortRead", {}, 0x00},
      {"vorn_Initialise", {}, -1},
      {"vorn_StatusPortRead", {}, 0x80},
      {"vorn_DataPortWrite", {0xABCD0010}, -1},  // VERSION: only the low byte counts
      {"vorn_StatusPortRead", {}, 0xD0},
      {"vorn_DataPortRead", {}, 0x80},
      {"vorn_SetActiveCallback", {0}, -1},
      {"vorn_SetMotorState", {0x08}, -1},
      {"vorn_SetRandomMethod", {1}, -1},
      {"vorn_InsertDisk", {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(missing)), 1}, -1},
      {"vorn_DiskInserted", {1}, 0},
      {"vorn_EjectDisk", {0}, -1},
      {"vorn_Shutdown", {}, -1},
      {"vorn_SetRandomMethod", {0}, -1},
      {"vorn_SetDiskModel", {1}, -1},
      {"vorn_SetDiskModel", {0}, -1},
      {"vorn_SaveState", {0, 0}, -1},
      {"vorn_LoadState", {0, 0}, 1},  // no bytes: not a state
  };
  for (const Call& c : calls) {
    result = 0;
    uint32_t left = vorn_host_StackLeft(GetProcAddress(dll, c.name), static_cast<uint32_t>(c.words.size()),
                                        c.words.data(), &result);
    Check(left == 0, "%s left %u bytes of its arguments on the stack", c.name, left);
    if (c.expect_result >= 0) {
      // An 8-bit result is only defined in AL; the 32-bit one in all of EAX.
      uint32_t got = std::string(c.name) == "vorn_DiskInserted" ? result : (result & 0xFF);
      Check(got == static_cast<uint32_t>(c.expect_result), "%s returned 0x%X, expected 0x%X", c.name, got,
            c.expect_result);
    }
  }
}
#endif

// ---- the instance API --------------------------------------------------

// The calls of the instance API, each by name and by ordinal (from 16 on,
// alphabetical), as the fourteen above; and on the 32-bit DLL a session of a
// controller made through them, each call removing its own arguments.
struct InstanceEntry {
  const char* name;
  unsigned ordinal;
};
constexpr InstanceEntry kInstanceCalls[] = {
    {"vorn_fdc_advance_time", 16},     {"vorn_fdc_create", 17},             {"vorn_fdc_data_read", 18},
    {"vorn_fdc_data_write", 19},       {"vorn_fdc_destroy", 20},          {"vorn_fdc_disk_dirty", 21},         {"vorn_fdc_disk_image", 22},
    {"vorn_fdc_disk_inserted", 23},    {"vorn_fdc_eject_disk", 24},         {"vorn_fdc_flush_disk", 25},
    {"vorn_fdc_initialise", 26},       {"vorn_fdc_insert_disk", 27},        {"vorn_fdc_insert_image", 28},
    {"vorn_fdc_load_state", 29},       {"vorn_fdc_save_state", 30},         {"vorn_fdc_set_active_callback", 31},
    {"vorn_fdc_set_disk_model", 32},   {"vorn_fdc_set_keep_original", 33},  {"vorn_fdc_set_motor_state", 34},
    {"vorn_fdc_set_random_method", 35}, {"vorn_fdc_shutdown", 36},          {"vorn_fdc_status_read", 37},
};

void InstanceSession(HMODULE dll) {
  for (const InstanceEntry& e : kInstanceCalls) {
    FARPROC by_name = GetProcAddress(dll, e.name);
    Check(by_name != nullptr, "%s not exported by name", e.name);
    Check(by_name == GetProcAddress(dll, MAKEINTRESOURCEA(e.ordinal)), "%s is not ordinal %u", e.name, e.ordinal);
  }
  Check(GetProcAddress(dll, MAKEINTRESOURCEA(38)) == nullptr, "an ordinal 38 is exported");
#if defined(__i386__)
  const char* missing = "Z:\\no\\such\\directory\\vorn.dsk";
  // A disk from the host's memory: its image handed back, no file to flush.
  const std::vector<uint8_t> image = BuildImage(PlainDisk(2, 1, 9, 2));
  const auto image_at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(image.data()));
  const auto image_size = static_cast<uint32_t>(image.size());
  uint32_t fdc = 0;
  uint32_t left = vorn_host_StackLeft(GetProcAddress(dll, "vorn_fdc_create"), 0, nullptr, &fdc);
  Check(left == 0 && fdc != 0, "vorn_fdc_create: %u bytes left, controller 0x%X", left, fdc);
  if (fdc == 0) return;
  struct Call {
    const char* name;
    std::vector<uint32_t> words;  // after the controller
    int expect_result;            // -1: none looked at; an 8-bit result is only defined in AL
  };
  const Call calls[] = {
      {"vorn_fdc_status_read", {}, 0x00},  // a new controller is inert until the first reset
      {"vorn_fdc_data_read", {}, 0x00},
      {"vorn_fdc_initialise", {}, -1},
      {"vorn_fdc_status_read", {}, 0x80},
      {"vorn_fdc_data_write", {0xABCD0010}, -1},  // VERSION
      {"vorn_fdc_status_read", {}, 0xD0},
      {"vorn_fdc_data_read", {}, 0x80},
      {"vorn_fdc_set_active_callback", {0, 0}, -1},
      {"vorn_fdc_set_motor_state", {0x08}, -1},
      {"vorn_fdc_set_random_method", {1}, -1},
      {"vorn_fdc_set_disk_model", {0}, -1},
      {"vorn_fdc_set_keep_original", {1}, -1},
      {"vorn_fdc_insert_disk", {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(missing)), 1}, -1},
      {"vorn_fdc_disk_inserted", {1}, 0},
      {"vorn_fdc_disk_dirty", {1}, 0},
      {"vorn_fdc_eject_disk", {0}, -1},
      {"vorn_fdc_insert_image", {0, 0, 0, 0}, 0},  // no bytes: refused
      {"vorn_fdc_disk_image", {0, 0, 0}, 0},       // an empty drive
      {"vorn_fdc_flush_disk", {0}, 0},             // nothing to write
      {"vorn_fdc_insert_image", {1, image_at, image_size, 0}, 1},
      {"vorn_fdc_disk_image", {1, 0, 0}, static_cast<int>(image_size)},
      {"vorn_fdc_disk_dirty", {1}, 0},
      {"vorn_fdc_flush_disk", {1}, 1},             // VORN_FLUSH_NO_FILE: a disk from memory
      {"vorn_fdc_save_state", {0, 0}, -1},
      {"vorn_fdc_load_state", {0, 0}, 1},          // no bytes: not a state
      {"vorn_fdc_advance_time", {1000}, -1},
      {"vorn_fdc_shutdown", {}, -1},
      {"vorn_fdc_destroy", {}, -1},
  };
  for (const Call& c : calls) {
    std::vector<uint32_t> words = {fdc};
    words.insert(words.end(), c.words.begin(), c.words.end());
    uint32_t result = 0;
    left = vorn_host_StackLeft(GetProcAddress(dll, c.name), static_cast<uint32_t>(words.size()), words.data(),
                               &result);
    Check(left == 0, "%s left %u bytes of its arguments on the stack", c.name, left);
    bool byte = std::strstr(c.name, "_read") != nullptr;
    if (c.expect_result >= 0)
      Check((byte ? result & 0xFF : result) == static_cast<uint32_t>(c.expect_result), "%s returned 0x%X", c.name,
            result);
  }
#endif
}

// ---- the write fault -------------------------------------------------

using WriteFileFunction = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
WriteFileFunction system_write_file = nullptr;

// While armed, writes to the image file (told by its volume and file index)
// let `pass` bytes through and then fail.
struct WriteFault {
  bool armed = false;
  DWORD volume = 0, index_high = 0, index_low = 0;
  DWORD pass = 0, passed = 0;
};
WriteFault fault;

bool FileIdentity(HANDLE file, DWORD* volume, DWORD* high, DWORD* low) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  *volume = info.dwVolumeSerialNumber;
  *high = info.nFileIndexHigh;
  *low = info.nFileIndexLow;
  return true;
}

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID data, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  DWORD volume, high, low;
  if (!fault.armed || !FileIdentity(file, &volume, &high, &low) || volume != fault.volume ||
      high != fault.index_high || low != fault.index_low)
    return system_write_file(file, data, count, written, overlapped);
  if (fault.passed >= fault.pass) {
    if (written != nullptr) *written = 0;
    SetLastError(ERROR_DISK_FULL);
    return FALSE;
  }
  count = std::min(count, fault.pass - fault.passed);
  BOOL ok = system_write_file(file, data, count, written, overlapped);
  if (ok && written != nullptr) fault.passed += *written;
  return ok;
}

// Points the module's import of `function` from KERNEL32 at `replacement`;
// the function it pointed at before, or none when there is no such import.
void* PatchImport(HMODULE module, const char* function, void* replacement) {
  auto* base = reinterpret_cast<BYTE*>(module);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (auto* dll = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); dll->Name != 0; ++dll) {
    if (lstrcmpiA(reinterpret_cast<char*>(base + dll->Name), "KERNEL32.dll") != 0 || dll->OriginalFirstThunk == 0)
      continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + dll->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* named = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(named->Name), function) != 0) continue;
      DWORD protection;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return nullptr;
      void* before = reinterpret_cast<void*>(slots->u1.Function);
      slots->u1.Function = static_cast<decltype(slots->u1.Function)>(reinterpret_cast<uintptr_t>(replacement));
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return before;
    }
  }
  return nullptr;
}

// ---- a host session through the ports --------------------------------

void Send(const std::vector<uint8_t>& bytes) {
  for (uint8_t b : bytes) vorn.DataPortWrite(b);
}

std::vector<uint8_t> Receive(size_t n) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < n; ++i) out.push_back(vorn.DataPortRead());
  return out;
}

// The bytes from `from` on, at most 16 of them.
std::string Hex(const std::vector<uint8_t>& bytes, size_t from = 0) {
  std::string s;
  char part[4];
  for (size_t i = from; i < bytes.size() && i < from + 16; ++i) {
    std::snprintf(part, sizeof part, "%02X ", bytes[i]);
    s += part;
  }
  if (bytes.size() > from + 16) s += "...";
  return s;
}

void CheckBytes(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const char* what) {
  if (got == want) return Check(true, "");
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  Check(false, "%s (%u bytes, expected %u): from byte %u got %s, expected %s", what, unsigned(got.size()),
        unsigned(want.size()), unsigned(at), Hex(got, at).c_str(), Hex(want, at).c_str());
}

void CheckMsr(uint8_t want, const char* when) {
  uint8_t got = vorn.StatusPortRead();
  Check(got == want, "MSR %s: 0x%02X, expected 0x%02X", when, got, want);
}

int activity_calls = 0;
void VORN_CALL CountActivity() { ++activity_calls; }

// SEEK of a drive to a cylinder, then the SENSE INTERRUPT STATUS that reports it.
void Seek(uint8_t drive, uint8_t cylinder) {
  Send({0x0F, drive, cylinder});
  CheckMsr(0x80, "after SEEK");
  Send({0x08});
  CheckBytes(Receive(2), {static_cast<uint8_t>(0x20 | drive), cylinder}, "SENSE INTERRUPT STATUS after SEEK");
}

uint8_t SenseDriveStatus(uint8_t drive) {
  Send({0x04, drive});
  return vorn.DataPortRead();
}

// READ DATA of one sector (R = EOT); returns the data bytes, checks the result.
std::vector<uint8_t> ReadSector(uint8_t drive, uint8_t c, uint8_t h, uint8_t r, uint8_t n, size_t length) {
  Send({0x46, static_cast<uint8_t>(drive | (h << 2)), c, h, r, n, r, 0x2A, 0xFF});
  CheckMsr(0xF0, "while READ DATA offers a sector");
  std::vector<uint8_t> data = Receive(length);
  CheckMsr(0xD0, "after a sector's last byte");
  CheckBytes(Receive(7), {static_cast<uint8_t>(0x40 | (h << 2) | drive), 0x80, 0x00, c, h, r, n},
             "READ DATA result");
  CheckMsr(0x80, "after the result");
  return data;
}

std::vector<uint8_t> Pattern(uint8_t c, uint8_t h, uint8_t r, size_t length) {
  std::vector<uint8_t> out(length);
  for (size_t i = 0; i < length; ++i) out[i] = PatternByte(c, h, r, static_cast<uint32_t>(i));
  return out;
}

// WRITE DATA of one sector of the standard size on a writable disk.
void WriteSector(uint8_t drive, uint8_t c, uint8_t r, const std::vector<uint8_t>& data) {
  Send({0x45, drive, c, 0, r, 2, r, 0x2A, 0xFF});
  CheckMsr(0xB0, "while WRITE DATA takes a sector");
  Send(data);
  CheckMsr(0xD0, "after the written sector");
  CheckBytes(Receive(7), {drive, 0x00, 0x00, c, 0, r, 2}, "WRITE DATA result");
}

// WRITE DATA on a write-protected disk: refused, no data phase.
void WriteRefused(uint8_t drive, uint8_t c, uint8_t r) {
  Send({0x45, drive, c, 0, r, 2, r, 0x2A, 0xFF});
  CheckMsr(0xC0, "while a refused WRITE DATA offers its result");
  CheckBytes(Receive(7), {static_cast<uint8_t>(0x40 | drive), 0x02, 0x00, c, 0, r, 2},
             "WRITE DATA result on a write-protected disk");
}

bool CanOpenForWriting(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// Whether another program could open the file now (with any sharing it likes).
bool OthersCanOpen(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// No copy of the image is left beside it.
void CheckNoCopy(const std::string& path, const char* when) {
  for (const char* suffix : {".saving", ".unsaved"})
    Check(!Exists(path + suffix), "%s%s exists %s", path.c_str(), suffix, when);
}

// The standard disk: 40 single-sided tracks of nine 512-byte sectors.
DiskSpec StandardDisk() { return PlainDisk(40, 1, 9, 2); }

// The extended disk: 10 tracks; track 3 holds sectors of 256, 512 and 1024
// bytes, one whose stored data are shorter than its size and one that
// stores more (768 bytes for N 2); track 5 absent.
DiskSpec ExtendedDisk() {
  DiskSpec d = PlainDisk(10, 1, 9, 2, true);
  vorn_test::TrackSpec& t = d.track_list[3];
  t.sectors[0].n = 1;
  t.sectors[1].n = 3;
  t.sectors[2].data_length = 300;
  t.sectors[3].data_length = 768;
  d.track_list[5].absent = true;
  return d;
}

void StandardSession(const std::string& dir) {
  std::string path = dir + "standard.dsk";
  DiskSpec layout = StandardDisk();
  Check(WriteFileBytes(path, BuildImage(layout)), "cannot write %s", path.c_str());

  activity_calls = 0;
  vorn.SetActiveCallback(CountActivity);
  vorn.InsertDisk(path.c_str(), 0);
  Check(vorn.DiskInserted(0) == 1, "standard image not inserted");
  Check(vorn.DiskInserted(2) == 1, "drive 2 is not drive 0");
  Check(!OthersCanOpen(path), "an inserted image can be opened by another program");
  CheckMsr(0x80, "after insert");
  Send({0x08});
  CheckBytes(Receive(1), {0xC0}, "SENSE INTERRUPT STATUS after insert");
  vorn.SetMotorState(0x808);  // only the low byte counts: 0x08, on
  Check(SenseDriveStatus(0) == 0x30, "SENSE DRIVE STATUS of a writable disk at track 0, motor on");

  Seek(0, 2);
  Send({0x4A, 0x00});  // READ ID: after a sensed seek, the entry after the first
  CheckMsr(0xD0, "while READ ID offers its result");
  CheckBytes(Receive(7), {0x00, 0x00, 0x00, 2, 0, 2, 2}, "READ ID result");
  Check(activity_calls == 1, "activity routine called %d times for READ ID", activity_calls);

  CheckBytes(ReadSector(0, 2, 0, 5, 2, 512), Pattern(2, 0, 5, 512), "sector (2,0,5) data");
  Check(activity_calls == 2, "activity routine called %d times after READ DATA", activity_calls);

  std::vector<uint8_t> written(512);
  for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(0xA5 ^ (i * 3) ^ (i >> 7));
  WriteSector(0, 2, 7, written);
  CheckBytes(ReadSector(0, 2, 0, 7, 2, 512), written, "sector (2,0,7) read back after WRITE DATA");

  // FORMAT TRACK: dropped in the classic model, carried out in the real-disk one.
  Seek(0, 3);
  Send({0x4D});
  Check(SenseDriveStatus(0) == 0x20, "the classic model drops FORMAT TRACK's command byte");
  vorn.SetDiskModel(1);
  Send({0x4D, 0x00, 2, 9, 0x4E, 0xE5});
  for (uint8_t r = 1; r <= 9; ++r) {
    CheckMsr(0xB0, "while FORMAT TRACK takes the sector IDs");
    Send({3, 0, r, 2});
  }
  CheckMsr(0xD0, "while FORMAT TRACK offers its result");
  CheckBytes(Receive(7), {0x00, 0x00, 0x00, 3, 0, 9, 2}, "FORMAT TRACK result");
  vorn.SetDiskModel(0);
  CheckBytes(ReadSector(0, 3, 0, 4, 2, 512), std::vector<uint8_t>(512, 0xE5), "a formatted sector holds the filler");
  Check(activity_calls == 6, "activity routine called %d times after FORMAT TRACK", activity_calls);

  vorn.EjectDisk(0x100);  // drive 0: only the low byte counts
  Check(vorn.DiskInserted(0) == 0, "drive 0 holds a disk after the eject");
  CheckMsr(0x80, "after eject");
  layout.track_list[2].sectors[6].data = written;
  for (auto& sector : layout.track_list[3].sectors) sector.data.assign(512, 0xE5);
  std::vector<uint8_t> file = ReadFileBytes(path), want = BuildImage(layout);
  Check(file.size() == want.size(), "file is %u bytes after write-back, expected %u", unsigned(file.size()),
        unsigned(want.size()));
  Check(file == want, "file after write-back differs from the image with sector (2,0,7) rewritten");
  Check(OthersCanOpen(path), "the ejected image is still held");
  CheckNoCopy(path, "after a successful write-back");
  vorn.SetActiveCallback(nullptr);
}

void ExtendedSession(const std::string& dir) {
  std::string path = dir + "extended.dsk";
  DiskSpec layout = ExtendedDisk();
  std::vector<uint8_t> image = BuildImage(layout);
  Check(WriteFileBytes(path, image), "cannot write %s", path.c_str());

  vorn.InsertDisk(path.c_str(), 3);  // drive 3 is drive 1
  Check(vorn.DiskInserted(1) == 1, "extended image not inserted into drive 1");
  vorn.SetMotorState(0x08);
  Seek(1, 3);
  Check(SenseDriveStatus(1) == 0x61, "SENSE DRIVE STATUS of the extended (write-protected) disk at track 3");
  CheckBytes(ReadSector(1, 3, 0, 1, 1, 256), Pattern(3, 0, 1, 256), "extended sector R1 (256 bytes)");
  CheckBytes(ReadSector(1, 3, 0, 2, 3, 1024), Pattern(3, 0, 2, 1024), "extended sector R2 (1024 bytes)");
  CheckBytes(ReadSector(1, 3, 0, 3, 2, 300), Pattern(3, 0, 3, 300), "extended sector R3 (300 stored bytes)");
  CheckBytes(ReadSector(1, 3, 0, 9, 2, 512), Pattern(3, 0, 9, 512), "extended sector R9 (512 bytes)");
  WriteRefused(1, 3, 4);

  Seek(1, 5);  // an absent track: READ ID reports a missing address mark
  Send({0x4A, 0x01});
  std::vector<uint8_t> reply = Receive(7);
  Check(reply[0] == 0x41 && reply[1] == 0x01 && reply[3] == 5, "READ ID on an absent track: %s",
        Hex(reply).c_str());

  vorn.EjectDisk(1);
  Check(vorn.DiskInserted(1) == 0, "drive 1 holds a disk after the eject");
  Check(ReadFileBytes(path) == image, "an extended image was written back");
  CheckNoCopy(path, "after the eject of an extended image");

  // Under the real-disk model the same disk takes writes and goes back to its
  // file in the extended form: R3 of track 3, stored with 300 bytes, takes
  // 512 (its block keeps its 256-byte units); then R4, stored with 768,
  // takes 512, its block needs one unit less and the file is cut
  // (SetEndOfFile). Each write finds its sector by the whole ID and ends at
  // EOT with IC 01 and EN, as a read does.
  for (uint8_t r : {3, 4}) {
    vorn.InsertDisk(path.c_str(), 1);
    vorn.SetMotorState(0x08);
    Seek(1, 3);  // under the classic model: no drive-busy bit to sense away
    vorn.SetDiskModel(1);
    Check(SenseDriveStatus(1) == 0x21, "SENSE DRIVE STATUS of the extended disk under the real-disk model");
    std::vector<uint8_t> data(512);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 3 + r);
    Send({0x45, 0x01, 3, 0, r, 2, r, 0x2A, 0xFF});
    CheckMsr(0xB0, "while WRITE DATA takes an extended sector");
    Send(data);
    CheckBytes(Receive(7), {0x41, 0x80, 0x00, 3, 0, r, 2}, "WRITE DATA result on an extended disk");
    vorn.EjectDisk(1);
    layout.track_list[3].sectors[r - 1].data = data;
    layout.track_list[3].sectors[r - 1].data_length = static_cast<uint16_t>(data.size());
    std::vector<uint8_t> want = BuildImage(layout);
    Check(ReadFileBytes(path) == want, "extended write-back of %u bytes differs (file %u bytes, want %u)",
          static_cast<unsigned>(data.size()), static_cast<unsigned>(ReadFileBytes(path).size()),
          static_cast<unsigned>(want.size()));
    CheckNoCopy(path, "after the write-back of an extended image");
    vorn.SetDiskModel(0);
  }
  Check(ReadFileBytes(path).size() < image.size(), "the extended image file was not shortened");
}

// A write-back whose in-place rewrite fails after 4096 bytes, beside copies
// left from earlier: the image file holds the new bytes up to the failure and
// the old ones after it, the whole new image is kept in torn.dsk.unsaved.1,
// and the older files are left alone.
void FailedRewriteSession(const std::string& dir) {
  std::string path = dir + "torn.dsk";
  DiskSpec layout = StandardDisk();
  std::vector<uint8_t> old_image = BuildImage(layout), stale = {'o', 'l', 'd'};
  Check(WriteFileBytes(path, old_image) && WriteFileBytes(path + ".saving", stale) &&
            WriteFileBytes(path + ".unsaved", stale),
        "cannot write %s and the old copies", path.c_str());
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  fault = WriteFault{};
  bool known = file != INVALID_HANDLE_VALUE && FileIdentity(file, &fault.volume, &fault.index_high, &fault.index_low);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  Check(known, "cannot tell the identity of %s", path.c_str());
  if (!known || system_write_file == nullptr) return;

  vorn.InsertDisk(path.c_str(), 0);
  Check(vorn.DiskInserted(0) == 1, "torn.dsk not inserted");
  vorn.SetMotorState(0x08);
  std::vector<uint8_t> written(512, 0xC3);
  for (uint8_t c : {0, 39}) {
    Seek(0, c);
    WriteSector(0, c, 1, written);
    layout.track_list[c].sectors[0].data = written;
  }
  fault.pass = 4096;
  fault.armed = true;
  vorn.EjectDisk(0);
  fault.armed = false;
  Check(fault.passed == 4096, "the rewrite wrote %u bytes before the fault, not 4096", unsigned(fault.passed));
  Check(vorn.DiskInserted(0) == 0, "drive 0 holds a disk after the failed write-back");
  CheckMsr(0x80, "after the failed write-back");
  Check(OthersCanOpen(path), "the image is still held after the failed write-back");

  std::vector<uint8_t> new_image = BuildImage(layout), torn = old_image;
  std::copy(new_image.begin(), new_image.begin() + 4096, torn.begin());
  CheckBytes(ReadFileBytes(path), torn, "torn.dsk after the failed rewrite (new up to 4096, old after)");
  CheckBytes(ReadFileBytes(path + ".unsaved.1"), new_image, "torn.dsk.unsaved.1, the kept copy");
  CheckBytes(ReadFileBytes(path + ".saving"), stale, "the older torn.dsk.saving");
  CheckBytes(ReadFileBytes(path + ".unsaved"), stale, "the older torn.dsk.unsaved");
  Check(!Exists(path + ".saving.1"), "the copy was kept under its first name");
  for (const char* name : {"", ".saving", ".unsaved", ".unsaved.1"}) DeleteFileA((path + name).c_str());
}

void FileSemantics(const std::string& dir) {
  std::string path = dir + "shared.dsk";
  DiskSpec layout = StandardDisk();
  std::vector<uint8_t> image = BuildImage(layout);
  Check(WriteFileBytes(path, image), "cannot write %s", path.c_str());

  // No sharing: the file held by drive 0 cannot go into drive 1 too.
  vorn.InsertDisk(path.c_str(), 0);
  vorn.InsertDisk(path.c_str(), 1);
  Check(vorn.DiskInserted(0) == 1, "drive 0 lost its disk when drive 1 was given the same file");
  Check(vorn.DiskInserted(1) == 0, "the same file went into both drives");
  vorn.Shutdown();
  Check(vorn.DiskInserted(0) == 0 && vorn.DiskInserted(1) == 0, "a drive holds a disk after vorn_Shutdown");

  // A missing file leaves the drive empty, after writing back the modified
  // disk that was in it.
  vorn.InsertDisk(path.c_str(), 1);
  Check(vorn.DiskInserted(1) == 1, "standard image not inserted into drive 1");
  vorn.SetMotorState(0x08);
  Seek(1, 0);
  std::vector<uint8_t> written(512, 0x5A);
  WriteSector(1, 0, 1, written);
  std::string missing = dir + "missing.dsk";
  vorn.InsertDisk(missing.c_str(), 1);
  Check(vorn.DiskInserted(1) == 0, "a missing file left a disk in the drive");
  Check(GetFileAttributesA(missing.c_str()) == INVALID_FILE_ATTRIBUTES, "the missing file was created");
  layout.track_list[0].sectors[0].data = written;
  Check(ReadFileBytes(path) == BuildImage(layout), "the disk replaced by a missing file was not written back");
  std::string directory = dir.substr(0, dir.size() - 1);
  vorn.InsertDisk(directory.c_str(), 0);  // a directory is no image
  Check(vorn.DiskInserted(0) == 0, "a directory was inserted as a disk");

  // A file that opens only for reading gives a write-protected disk.
  std::string readonly = dir + "readonly.dsk";
  image = BuildImage(StandardDisk());
  Check(WriteFileBytes(readonly, image), "cannot write %s", readonly.c_str());
  SetFileAttributesA(readonly.c_str(), FILE_ATTRIBUTE_READONLY);
  if (CanOpenForWriting(readonly)) {
    Check(false, "cannot make a read-only file here (running Wine as root?): run unprivileged");
  } else {
    vorn.InsertDisk(readonly.c_str(), 0);
    Check(vorn.DiskInserted(0) == 1, "read-only image not inserted");
    vorn.SetMotorState(0x08);
    Check(SenseDriveStatus(0) == 0x70, "SENSE DRIVE STATUS of a read-only image");
    Seek(0, 1);
    WriteRefused(0, 1, 1);
    CheckBytes(ReadSector(0, 1, 0, 1, 2, 512), Pattern(1, 0, 1, 512), "sector (1,0,1) of the read-only image");
    vorn.EjectDisk(0);
    Check(ReadFileBytes(readonly) == image, "the read-only image changed");
    CheckNoCopy(readonly, "after the eject of a read-only image");
  }
  SetFileAttributesA(readonly.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileA(readonly.c_str());
  DeleteFileA(path.c_str());
}

// A save state taken by the DLL in the middle of a read: the DLL loads it
// back and goes on as it did after the save, and the state, what the calls
// after the save answered and the image file at the eject are left in files
// beside the program, for the Linux build to load and compare
// (tests/windows_state_test.cpp).
void StateSession(const std::string& dir) {
  using namespace vorn_state_session;
  std::string a = dir + "state-a.dsk", b = dir + "state-b.dsk";
  Check(WriteFileBytes(a, BuildImage(WritableDisk())) && WriteFileBytes(b, BuildImage(ProtectedDisk())),
        "cannot write the state session's images");
  vorn.InsertDisk(a.c_str(), 0);
  vorn.InsertDisk(b.c_str(), 1);
  Check(vorn.DiskInserted(0) == 1 && vorn.DiskInserted(1) == 1, "the state session's images were not inserted");
  std::vector<uint8_t> answers;
  Session<Exports> session{vorn, answers};
  session.BeforeSave();
  uint32_t size = vorn.SaveState(nullptr, 0);
  std::vector<uint8_t> state(size);
  Check(vorn.SaveState(state.data(), size) == size, "vorn_SaveState wrote another size than it asked for");
  answers.clear();
  session.AfterSave();
  std::vector<uint8_t> first = answers;
  answers.clear();
  uint32_t code = vorn.LoadState(state.data(), size);
  Check(code == VORN_STATE_LOADED, "vorn_LoadState refused the DLL's own state: %u", code);
  session.AfterSave();
  CheckBytes(answers, first, "the calls after a load");
  vorn.EjectDisk(0);
  vorn.EjectDisk(1);
  Check(WriteFileBytes(kStateFile, state) && WriteFileBytes(kAnswersFile, first) &&
            WriteFileBytes(kImageFile, ReadFileBytes(a)),
        "cannot write the state session's results");
  DeleteFileA(a.c_str());
  DeleteFileA(b.c_str());
}

// Time from the host, last of all (the controller stays timed once it has
// been given time): vorn_AdvanceTime removes its argument from the stack, and
// a real-disk READ ID shows CB alone until the first ID field has passed the
// head, 5376 us after the motor came on (4 ms of head load included).
void TimedSession(HMODULE dll, const std::string& dir) {
  std::string path = dir + "timed.dsk";
  Check(WriteFileBytes(path, BuildImage(PlainDisk(2, 1, 9, 2))), "cannot write the timed session's image");
  vorn.SetDiskModel(1);
#if defined(__i386__)
  const uint32_t word = 0;
  uint32_t result = 0;
  uint32_t left = vorn_host_StackLeft(GetProcAddress(dll, "vorn_AdvanceTime"), 1, &word, &result);
  Check(left == 0, "vorn_AdvanceTime left %u bytes of its arguments on the stack", left);
#else
  (void)dll;
  vorn.AdvanceTime(0);
#endif
  vorn.InsertDisk(path.c_str(), 0);
  vorn.SetMotorState(0x08);
  Send({0x03, 0xDF, 0x03});  // SPECIFY: HLT 1, 4 ms
  Send({0x4A, 0x00});
  CheckMsr(0x10, "while READ ID waits for an ID field");
  vorn.AdvanceTime(5375);
  CheckMsr(0x10, "1 us before the first ID field has passed");
  vorn.AdvanceTime(1);
  CheckMsr(0xD0, "once the first ID field has passed");
  CheckBytes(Receive(7), {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02}, "READ ID in time");
  vorn.EjectDisk(0);
  vorn.SetDiskModel(0);
  DeleteFileA(path.c_str());
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  HMODULE dll = LoadLibraryA("vorn.dll");
  if (dll == nullptr) {
    std::printf("FAIL: LoadLibraryA(\"vorn.dll\") failed, error %lu\n", GetLastError());
    return 2;
  }
  if (ResolveExports(dll)) {
#if defined(__i386__)
    CheckStandardCall(dll);
#endif
    char temp[MAX_PATH];
    DWORD length = GetTempPathA(sizeof temp, temp);
    std::string dir = std::string(temp, length) + "vorn-host-" + std::to_string(GetCurrentProcessId()) + "\\";
    if (!CreateDirectoryA(dir.c_str(), nullptr)) Check(false, "cannot create %s", dir.c_str());
    system_write_file = reinterpret_cast<WriteFileFunction>(
        PatchImport(dll, "WriteFile", reinterpret_cast<void*>(&FaultyWriteFile)));
    Check(system_write_file != nullptr, "vorn.dll's import of WriteFile cannot be replaced");
    vorn.Initialise();
    StandardSession(dir);
    ExtendedSession(dir);
    FileSemantics(dir);
    FailedRewriteSession(dir);
    StateSession(dir);
    InstanceSession(dll);
    TimedSession(dll, dir);
    vorn.Shutdown();
    DeleteFileA((dir + "standard.dsk").c_str());
    DeleteFileA((dir + "extended.dsk").c_str());
    RemoveDirectoryA(dir.c_str());
  }
  FreeLibrary(dll);
  std::printf("windows host: %d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

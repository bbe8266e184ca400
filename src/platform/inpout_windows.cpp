// The WOW64 query and InpOut32's DLL, both taken at run time: IsWow64Process
// is missing before XP SP2, and inpout32.dll is the user's to install.
#include "platform/inpout.h"

#include "platform/windows.h"

#include <cstring>

namespace {

using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
using Inp32Fn = short(WINAPI*)(short);
using Out32Fn = void(WINAPI*)(short, short);
using IsInpOutDriverOpenFn = BOOL(WINAPI*)();

// The DLL is loaded once for the process and stays until it ends, as the
// system hands it out: one module and its two entry points.
HMODULE inpout;
Inp32Fn inp32;
Out32Fn out32;

// GetProcAddress gives a generic pointer; the plain function type in
// between tells the compiler the cast to the real type is meant.
template <typename F> F proc(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A DLL that cannot be loaded must not stop the run with a system dialog.
HMODULE load_quietly(const char* path, DWORD* error) {
    const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path);
    *error = module ? 0 : GetLastError();
    SetErrorMode(old_mode);
    return module;
}

bool not_there(DWORD error) {
    return error == ERROR_MOD_NOT_FOUND || error == ERROR_FILE_NOT_FOUND ||
           error == ERROR_PATH_NOT_FOUND;
}

// The copy beside tarnel.exe wins over one on the search path; when that copy
// exists but does not load (a 64-bit build, a damaged file), its reason is
// the one worth telling.
HMODULE load_inpout(uint32_t* last_error) {
    const char name[] = "inpout32.dll";
    char path[MAX_PATH + sizeof name];
    DWORD beside_error = ERROR_MOD_NOT_FOUND;
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        if (char* slash = std::strrchr(path, '\\')) {
            std::memcpy(slash + 1, name, sizeof name);
            if (HMODULE module = load_quietly(path, &beside_error))
                return module;
        }
    }
    DWORD search_error = 0;
    if (HMODULE module = load_quietly(name, &search_error))
        return module;
    *last_error = not_there(beside_error) ? search_error : beside_error;
    return nullptr;
}

void unload() {
    if (inpout)
        FreeLibrary(inpout);
    inpout = nullptr;
    inp32 = nullptr;
    out32 = nullptr;
}

} // namespace

int os_is_wow64() {
    const auto is_wow64_process =
        proc<IsWow64ProcessFn>(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    if (!is_wow64_process || !is_wow64_process(GetCurrentProcess(), &wow64))
        return 0;
    return wow64 ? 1 : 0;
}

int os_inpout_open(OsError& error) {
    unload();
    uint32_t last_error = 0;
    inpout = load_inpout(&last_error);
    if (!inpout) {
        os_fail(error, os_inpout_no_dll, "cannot load inpout32.dll");
        error.system_code = last_error;
        return os_inpout_no_dll;
    }
    inp32 = proc<Inp32Fn>(inpout, "Inp32");
    out32 = proc<Out32Fn>(inpout, "Out32");
    const auto driver_open = proc<IsInpOutDriverOpenFn>(inpout, "IsInpOutDriverOpen");
    const char* lacking = !inp32         ? "Inp32"
                          : !out32       ? "Out32"
                          : !driver_open ? "IsInpOutDriverOpen"
                                         : nullptr;
    if (lacking) {
        unload();
        return os_fail(error, os_inpout_no_function, "%s", lacking);
    }
    if (!driver_open()) {
        unload();
        return os_fail(error, os_inpout_driver_closed, "the InpOut32 driver is not open");
    }
    return os_inpout_ready;
}

// The DLL's ports and bytes are 16-bit signed; the bits are what count.
uint8_t os_inpout_in(uint16_t address) {
    return static_cast<uint8_t>(inp32(static_cast<short>(address)));
}

void os_inpout_out(uint16_t address, uint8_t value) {
    out32(static_cast<short>(address), static_cast<short>(value));
}

void os_inpout_close() {
    unload();
}

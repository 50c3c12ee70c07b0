/* win_smoke PORT VERSION: the Windows smoke program. It links tarkel_dll.dll
 * through its import library, checks that the loaded DLL resolves each of the
 * twenty-five functions by name, then runs the bus smoke session on PORT (for
 * example COM7, which Wine maps to the simulator's pseudo-terminal). */
#include <windows.h>
#include <stdio.h>

#include "bus_smoke.h"

static const char* const kExports[] = {
    "Tarkel_setlog",
    "Tarkel_CommOpen",
    "Tarkel_CommOpenWithBaud",
    "Tarkel_CommClose",
    "Tarkel_Reset",
    "Tarkel_QueryState",
    "Tarkel_MoveCard",
    "Tarkel_EjectCardFront",
    "Tarkel_EjectCardOut",
    "Tarkel_CaptureCardBack",
    "Tarkel_CaptureCardOut",
    "Tarkel_ClearRecycleCount",
    "Tarkel_SetCardTerminationPos",
    "Tarkel_EnableWork",
    "Tarkel_ReadRecycleCount",
    "Tarkel_MacInit",
    "Tarkel_SetMacAddr",
    "Tarkel_SetAutoEjectTime",
    "Tarkel_ReadBarcode",
    "Tarkel_SetBarcode",
    "Tarkel_SetTraceHandler",
    "Tarkel_GetOpenError",
    "Tarkel_CaptureOpen",
    "Tarkel_CaptureWrite",
    "Tarkel_CaptureClose",
};

static int CountMissingExports(void) {
    HMODULE dll = GetModuleHandleA("tarkel_dll.dll");
    if (dll == NULL) {
        printf("win_smoke: tarkel_dll.dll is not loaded\n");
        return 1;
    }
    int missing = 0;
    for (size_t i = 0; i < sizeof kExports / sizeof kExports[0]; ++i) {
        if (GetProcAddress(dll, kExports[i]) == NULL) {
            printf("win_smoke: %s is not exported\n", kExports[i]);
            ++missing;
        }
    }
    printf("win_smoke: %d of %d functions resolve by name\n", (int)(sizeof kExports / sizeof kExports[0]) - missing,
           (int)(sizeof kExports / sizeof kExports[0]));
    return missing;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: win_smoke PORT EXPECTED_VERSION\n");
        return 2;
    }
    int failed = CountMissingExports();
    failed += RunBusSmoke(argv[1], argv[2]);
    printf("win_smoke: %s\n", failed == 0 ? "all steps passed" : "some steps FAILED");
    fflush(stdout);
    return failed == 0 ? 0 : 1;
}

/* install_smoke PORT VERSION: links the installed libtarkel_dll and runs the
 * bus smoke session against a device (the simulator) on PORT. */
#include <stdio.h>

#include "bus_smoke.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: install_smoke PORT EXPECTED_VERSION\n");
        return 2;
    }
    const int failed = RunBusSmoke(argv[1], argv[2]);
    printf("install_smoke: %s\n", failed == 0 ? "all steps passed" : "some steps FAILED");
    return failed == 0 ? 0 : 1;
}

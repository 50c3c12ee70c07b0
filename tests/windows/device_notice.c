/* device_notice arrive|remove COMn
 *
 * Tells every top-level window that a serial port arrived or was removed, as
 * Windows does when an adapter is plugged in or pulled out: WM_DEVICECHANGE
 * with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and the port's name
 * (DEV_BROADCAST_PORT), then DBT_DEVNODES_CHANGED. Wine has no serial
 * hot-plug of its own, so scripts/windows-build.sh makes the port appear or
 * go (a COMn link in the prefix's dosdevices folder) and sends the notice
 * with this program. Exit status 0 when the notice was sent. */
#include <windows.h>
#include <dbt.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "arrive") != 0 && strcmp(argv[1], "remove") != 0)) {
        fprintf(stderr, "usage: device_notice arrive|remove COMn\n");
        return 2;
    }
    const WPARAM event = strcmp(argv[1], "arrive") == 0 ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    struct {
        DEV_BROADCAST_PORT_W header;
        wchar_t rest[16];
    } port;
    memset(&port, 0, sizeof port);
    port.header.dbcp_size = sizeof port;
    port.header.dbcp_devicetype = DBT_DEVTYP_PORT;
    if (MultiByteToWideChar(CP_ACP, 0, argv[2], -1, port.header.dbcp_name, 16) == 0) {
        fprintf(stderr, "device_notice: port name too long: %s\n", argv[2]);
        return 2;
    }
    DWORD_PTR answer = 0;
    const LRESULT sent =
        SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, event, (LPARAM)&port, SMTO_ABORTIFHUNG, 5000, &answer);
    const LRESULT nodes =
        SendMessageTimeoutW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0, SMTO_ABORTIFHUNG, 5000, &answer);
    if (sent == 0 || nodes == 0) {
        fprintf(stderr, "device_notice: the broadcast failed (error %lu)\n", GetLastError());
        return 1;
    }
    printf("device_notice: %s %s sent to every top-level window\n", argv[1], argv[2]);
    return 0;
}

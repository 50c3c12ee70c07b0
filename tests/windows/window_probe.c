/* window_probe TITLE SECONDS [X Y WIDTH HEIGHT]
 *
 * Waits up to SECONDS for a visible top-level window whose title holds
 * TITLE. With the four more arguments it then works one of the window's
 * controls as an operator does: a click at X, Y of a layout WIDTH x HEIGHT
 * units large that covers the window's client area (the console's dialog
 * units) on a drop-down list, which must open its list: a new visible
 * top-level window of the same program below the click. Qt's widgets are no
 * windows of their own, so a control is found by its place and known by
 * what it does. A message box in place of the console (no platform plugin)
 * has neither the title nor the control. Exit status 0 when all of it
 * happened in time, 1 when not (what was seen on stdout). */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <wchar.h>

static const wchar_t* g_title;
static HWND g_window;

static BOOL CALLBACK TakeWindow(HWND window, LPARAM unused) {
    (void)unused;
    wchar_t text[512];
    if (IsWindowVisible(window) && GetWindowTextW(window, text, 512) > 0 && wcsstr(text, g_title) != NULL) {
        g_window = window;
        return FALSE;
    }
    return TRUE;
}

/* The first window titled with `title` within the time left, or NULL. */
static HWND FindTitled(const wchar_t* title, DWORD deadline) {
    g_title = title;
    for (;;) {
        g_window = NULL;
        EnumWindows(TakeWindow, 0);
        if (g_window != NULL || (LONG)(deadline - GetTickCount()) <= 0) return g_window;
        Sleep(200);
    }
}

/* The mouse messages a click at x, y of the client area gives the window. */
static void Click(HWND window, int x, int y) {
    const LPARAM where = MAKELPARAM(x, y);
    PostMessageW(window, WM_MOUSEMOVE, 0, where);
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(window, WM_LBUTTONUP, 0, where);
}

static DWORD g_process;
static HWND g_known[256];
static int g_knownCount;
static HWND g_new;

/* Visible top-level windows of the program: noted first, then the one that
   was not there before. */
static BOOL CALLBACK NoteWindow(HWND window, LPARAM collect) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != g_process || !IsWindowVisible(window)) return TRUE;
    if (collect) {
        if (g_knownCount < 256) g_known[g_knownCount++] = window;
        return TRUE;
    }
    for (int i = 0; i < g_knownCount; ++i)
        if (g_known[i] == window) return TRUE;
    g_new = window;
    return FALSE;
}

int main(void) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || (argc != 3 && argc != 7)) {
        fprintf(stderr, "usage: window_probe TITLE SECONDS [X Y WIDTH HEIGHT]\n");
        return 2;
    }
    const DWORD deadline = GetTickCount() + (DWORD)_wtoi(argv[2]) * 1000u;
    HWND window = FindTitled(argv[1], deadline);
    if (window == NULL) {
        printf("window_probe: no window with the title\n");
        return 1;
    }
    printf("window_probe: a window with the title\n");
    if (argc == 3) return 0;

    RECT client;
    GetClientRect(window, &client);
    const int width = _wtoi(argv[5]) > 0 ? _wtoi(argv[5]) : 1;
    const int height = _wtoi(argv[6]) > 0 ? _wtoi(argv[6]) : 1;
    const int x = MulDiv(_wtoi(argv[3]), client.right, width);
    const int y = MulDiv(_wtoi(argv[4]), client.bottom, height);
    POINT below = {x, y};
    ClientToScreen(window, &below);
    GetWindowThreadProcessId(window, &g_process);
    g_knownCount = 0;
    EnumWindows(NoteWindow, 1);
    /* A click can come before the window takes input: it is repeated until
       the list opens or the time is up. */
    RECT opened = {0, 0, 0, 0};
    while ((LONG)(deadline - GetTickCount()) > 0) {
        Click(window, x, y);
        for (int wait = 0; wait < 10 && g_new == NULL; ++wait) {
            Sleep(100);
            EnumWindows(NoteWindow, 0);
        }
        if (g_new != NULL) {
            GetWindowRect(g_new, &opened);
            if (opened.top >= below.y - 40 && opened.left <= below.x && below.x <= opened.right) break;
            g_new = NULL; /* some other window of the program: not the list */
        }
    }
    if (g_new == NULL) {
        printf("window_probe: a click at %d,%d of its %ldx%ld client area opened no list\n", x, y, client.right,
               client.bottom);
        return 1;
    }
    printf("window_probe: a click at %d,%d of its %ldx%ld client area opened a list at %ld,%ld (%ldx%ld)\n", x, y,
           client.right, client.bottom, opened.left - below.x + x, opened.top - below.y + y, opened.right - opened.left,
           opened.bottom - opened.top);
    LocalFree(argv);
    return 0;
}

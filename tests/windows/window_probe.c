/* window_probe TITLE CONTROL SECONDS
 *
 * Waits up to SECONDS for a visible top-level window whose title holds TITLE
 * and that has a control named CONTROL, as the accessibility interface of
 * Windows (Active Accessibility, which Qt serves for its widgets) reports
 * its controls; prints the window's title and the controls it found. Exit
 * status 0 when both were found, 1 when not in time. Qt's widgets are no
 * windows of their own, so a control is seen only through that interface:
 * a message box in place of the console (no platform plugin) has neither
 * the title nor the control. */
#define COBJMACROS
#include <windows.h>
#include <oleacc.h>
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

/* 1 when `control` is the name of `object` or of one of its descendants. */
static int HasControl(IAccessible* object, const wchar_t* control, int depth) {
    long count = 0;
    if (FAILED(IAccessible_get_accChildCount(object, &count)) || count <= 0 || count > 4096) return 0;
    VARIANT* children = (VARIANT*)calloc((size_t)count, sizeof(VARIANT));
    long got = 0;
    int found = 0;
    if (children == NULL) return 0;
    if (SUCCEEDED(AccessibleChildren(object, 0, count, children, &got))) {
        for (long i = 0; i < got; ++i) {
            if (!found && children[i].vt == VT_DISPATCH && children[i].pdispVal != NULL) {
                IAccessible* child = NULL;
                if (SUCCEEDED(IDispatch_QueryInterface(children[i].pdispVal, &IID_IAccessible, (void**)&child))) {
                    VARIANT self;
                    BSTR name = NULL;
                    VariantInit(&self);
                    self.vt = VT_I4;
                    self.lVal = CHILDID_SELF;
                    if (SUCCEEDED(IAccessible_get_accName(child, self, &name)) && name != NULL) {
                        if (wcscmp(name, control) == 0) found = 1;
                        SysFreeString(name);
                    }
                    if (!found && depth < 6) found = HasControl(child, control, depth + 1);
                    IAccessible_Release(child);
                }
            }
            VariantClear(&children[i]);
        }
    }
    free(children);
    return found;
}

int main(void) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == NULL || argc != 4) {
        fprintf(stderr, "usage: window_probe TITLE CONTROL SECONDS\n");
        return 2;
    }
    g_title = argv[1];
    const wchar_t* control = argv[2];
    const DWORD deadline = GetTickCount() + (DWORD)_wtoi(argv[3]) * 1000u;
    CoInitialize(NULL);
    int titled = 0;
    int result = 1;
    do {
        g_window = NULL;
        EnumWindows(TakeWindow, 0);
        if (g_window != NULL) {
            titled = 1;
            IAccessible* object = NULL;
            if (SUCCEEDED(AccessibleObjectFromWindow(g_window, (DWORD)OBJID_CLIENT, &IID_IAccessible, (void**)&object))) {
                const int found = HasControl(object, control, 0);
                IAccessible_Release(object);
                if (found) {
                    result = 0;
                    break;
                }
            }
        }
        Sleep(200);
    } while ((LONG)(deadline - GetTickCount()) > 0);
    CoUninitialize();
    if (result == 0)
        printf("window_probe: a window titled ...%ls... with the control %ls\n", g_title, control);
    else
        printf("window_probe: %s\n", titled ? "a window with the title but not the control" : "no window with the title");
    LocalFree(argv);
    return result;
}

// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with the framework's names.
#include <X11/Xlib.h>

#include <initializer_list>

/** On a desktop, the window manager has interned the window-manager atoms before any plug-in
    window appears. A bare virtual display has none of them, and the framework's window code then
    sets properties with atom 0 and dies of the X error. The tests stand in for the manager; the
    connection stays open for the whole run, because an X server forgets its atoms when its last
    client leaves. */
void internWindowManagerAtoms()
{
    static Display* const session = XOpenDisplay (nullptr);

    if (session == nullptr)
        return;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS" })
        XInternAtom (session, name, False);

    XFlush (session);
}

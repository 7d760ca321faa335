// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with the framework's names.
#include <X11/Xlib.h>

/** A desktop's window manager interns WM_STATE. A bare virtual display has no such atom, and the
    framework's window code then reads a property with atom 0 and dies of the X error, so the
    tests stand in for the manager. */
void internWindowManagerAtoms()
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        XInternAtom (display, "WM_STATE", False);
        XCloseDisplay (display);
    }
}

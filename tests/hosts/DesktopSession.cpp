// Kept apart from the tests: Xlib's macros (None, Bool, Status) clash with the framework's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <initializer_list>

/** The tests' own connection, open for the whole run: an X server forgets its atoms when its
    last client leaves. */
static Display* session()
{
    static Display* const display = XOpenDisplay (nullptr);
    return display;
}

/** On a desktop, the window manager has interned the window-manager atoms before any plug-in
    window appears. A bare virtual display has none of them, and the framework's window code then
    sets properties with atom 0 and dies of the X error. The tests stand in for the manager. */
void internWindowManagerAtoms()
{
    auto* const display = session();

    if (display == nullptr)
        return;

    for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                              "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS" })
        XInternAtom (display, name, False);

    XFlush (display);
}

static bool hasDescendantOf (Display* display, Window window, const char* program)
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;

    bool found = false;

    for (unsigned int i = 0; i < count && !found; ++i)
    {
        XClassHint hint {};

        if (XGetClassHint (display, children[i], &hint) != 0)
        {
            found = hint.res_name != nullptr && std::strcmp (hint.res_name, program) == 0;
            XFree (hint.res_name);
            XFree (hint.res_class);
        }

        found = found || hasDescendantOf (display, children[i], program);
    }

    XFree (children);
    return found;
}

static int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

/** Whether a window below the given one belongs to the named program (by its WM_CLASS), as the
    web view's browser window does once it is embedded in the editor. Windows may vanish while
    the tree is read; those errors are ignored here and nowhere else. */
bool containsWindowOfProgram (unsigned long window, const char* program)
{
    auto* const display = session();

    if (display == nullptr)
        return false;

    XSync (display, False);
    const auto previousHandler = XSetErrorHandler (ignoreXError);
    const auto found = hasDescendantOf (display, window, program);
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    return found;
}

#pragma once
// The viewable window with a name (WM_NAME or the UTF-8 _NET_WM_NAME) under a window of an X display.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <string>

namespace x11 {

// Windows come and go while the tree is walked: a request about a window that is gone is no
// reason to end (Xlib's default handler would).
inline int ignore_errors(Display*, XErrorEvent*) { return 0; }

inline bool has_name(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    bool same = false;
    if (XFetchName(display, window, &name) && name) {
        same = title == name;
        XFree(name);
    }
    if (same) return true;
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        same = title == reinterpret_cast<char*>(data);
        XFree(data);
    }
    return same;
}

inline Window find_window(Display* display, Window window, const std::string& title) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
        has_name(display, window, title))
        return window;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = find_window(display, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace x11

// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <iterator>

#include <dlfcn.h>

namespace orlisk::lv2
{

void internWindowManagerAtoms()
{
    // Xlib is loaded as JUCE loads it, so that the plug-in needs no X library where no UI opens.
    static const bool done = []
    {
        void* xlib = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (xlib == nullptr)
            return false;
        auto open = reinterpret_cast<decltype (&XOpenDisplay)> (dlsym (xlib, "XOpenDisplay"));
        auto intern = reinterpret_cast<decltype (&XInternAtoms)> (dlsym (xlib, "XInternAtoms"));
        auto close = reinterpret_cast<decltype (&XCloseDisplay)> (dlsym (xlib, "XCloseDisplay"));
        if (open != nullptr && intern != nullptr && close != nullptr)
        {
            if (Display* display = open (nullptr); display != nullptr)
            {
                // The ones JUCE takes once, when it opens its display, and then uses unchecked.
                char* names[]{const_cast<char*> ("WM_PROTOCOLS"),        const_cast<char*> ("WM_TAKE_FOCUS"),
                              const_cast<char*> ("WM_DELETE_WINDOW"),    const_cast<char*> ("_NET_WM_PING"),
                              const_cast<char*> ("WM_CHANGE_STATE"),     const_cast<char*> ("WM_STATE"),
                              const_cast<char*> ("_NET_WM_WINDOW_TYPE"), const_cast<char*> ("_NET_WM_STATE"),
                              const_cast<char*> ("_NET_WM_STATE_HIDDEN")};
                Atom atoms[std::size (names)]{};
                intern (display, names, (int)std::size (names), False, atoms);
                close (display); // a round trip: the atoms exist once it returns
            }
        }
        dlclose (xlib);
        return true;
    }();
    (void)done;
}

} // namespace orlisk::lv2

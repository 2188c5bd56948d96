// SPDX-License-Identifier: GPL-3.0-or-later
// A small LV2 host that opens ORLISK's UI on an X server without a window manager, as a kiosk
// playout machine runs one: the plug-in library loaded with dlopen, an instance of each plug-in in
// it, the UI given that instance and a parent window of ours, idle calls for a second, then
// everything closed again. Xlib's default error handler ends the process on any X error, so
// getting to the end is the test.
//   orlisk-lv2-ui-host BUNDLE_FOLDER
// Exit 0 when the UI opened and closed for every plug-in, 77 when there is no bare X server to
// try it on, 1 otherwise.
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>

namespace
{
int fail (const std::string& why)
{
    std::fprintf (stderr, "FAIL: %s\n", why.c_str());
    return 1;
}

void writePort (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

// Our own events (the parent's), so that the server never waits on us.
void drain (Display* display)
{
    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
    }
}

int openUi (const LV2_Descriptor& plugin, const LV2UI_Descriptor& ui, const std::string& bundle, Display* display)
{
    const std::string name = plugin.URI;
    LV2_Handle instance = plugin.instantiate (&plugin, 48000.0, bundle.c_str(), nullptr);
    if (instance == nullptr)
        return fail (name + ": the plug-in did not instantiate");
    plugin.activate (instance);

    const Window parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1600, 1000, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    const LV2_Feature instanceAccess{LV2_INSTANCE_ACCESS_URI, instance};
    const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*> (parent)};
    const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature* features[]{&instanceAccess, &parentFeature, &idleFeature, nullptr};

    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = ui.instantiate (&ui, plugin.URI, bundle.c_str(), writePort, nullptr, &widget, features);
    if (handle == nullptr || widget == nullptr)
        return fail (name + ": the UI did not open");
    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui.extension_data (LV2_UI__idleInterface));
    if (idle == nullptr)
        return fail (name + ": the UI has no idle interface");

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (1);
    while (std::chrono::steady_clock::now() < until)
    {
        if (idle->idle (handle) != 0)
            return fail (name + ": the UI asked to be closed");
        drain (display);
        std::this_thread::sleep_for (std::chrono::milliseconds (30));
    }

    // The UI's window sits in ours, with a size for the host to give it.
    const auto window = (Window) reinterpret_cast<uintptr_t> (widget);
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree (display, window, &root, &up, &children, &count);
    if (children != nullptr)
        XFree (children);
    if (up != parent)
        return fail (name + ": the UI's window is not in the parent window");
    XWindowAttributes attributes{};
    XGetWindowAttributes (display, window, &attributes);
    if (attributes.width < 400 || attributes.height < 300)
        return fail (name + ": the UI's window is " + std::to_string (attributes.width) + " x " +
                     std::to_string (attributes.height));

    // An X11 host sizes its frame from the window's size hints (ui:resize is deprecated).
    XSizeHints hints {};
    long supplied = 0;
    if (XGetWMNormalHints (display, window, &hints, &supplied) == 0 || (hints.flags & (USSize | PSize)) == 0
        || hints.width != attributes.width || hints.height != attributes.height)
        return fail (name + ": the UI's window gives no size hints of its size");

    ui.cleanup (handle);
    plugin.deactivate (instance);
    plugin.cleanup (instance);
    XDestroyWindow (display, parent);
    XSync (display, False);
    std::printf ("%s: the UI opened (%d x %d) and closed\n", name.c_str(), attributes.width, attributes.height);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: orlisk-lv2-ui-host BUNDLE_FOLDER\n");
        return 2;
    }
    const std::string bundle = std::string (argv[1]) + "/";

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::printf ("skipped: no X display\n");
        return 77;
    }
    // A window manager (or any toolkit before us) would have made the atoms the fault needs absent.
    if (XInternAtom (display, "WM_PROTOCOLS", True) != None || XInternAtom (display, "WM_STATE", True) != None)
    {
        std::printf ("skipped: this X server has a window manager's atoms already\n");
        return 77;
    }

    void* library = dlopen ((bundle + "ORLISK.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return fail (std::string ("cannot load the plug-in: ") + dlerror());
    auto plugins = reinterpret_cast<LV2_Descriptor_Function> (dlsym (library, "lv2_descriptor"));
    auto uis = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    if (plugins == nullptr || uis == nullptr || uis (0) == nullptr)
        return fail ("the library lacks its LV2 entries");

    int status = 0;
    for (uint32_t i = 0; status == 0 && plugins (i) != nullptr; ++i)
        status = openUi (*plugins (i), *uis (0), bundle, display);
    XCloseDisplay (display);
    // The library stays loaded: a host unloads plug-ins at its own time, not in the middle of a test.
    return status;
}

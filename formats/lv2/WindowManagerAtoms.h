// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace orlisk::lv2
{

// JUCE's X11 code looks up the window manager's atoms (WM_PROTOCOLS, WM_STATE, ...) only if they
// exist already, and then sets properties named by them. On an X server without a window manager
// (a kiosk playout machine) none exists yet, so JUCE would name atom 0, and inside a host Xlib's
// default error handler ends the process. This makes them exist, through a connection of its own
// that it closes again; call it before JUCE opens its display. Does nothing without a display.
void internWindowManagerAtoms();

} // namespace orlisk::lv2

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SnapshotOptions.h"

#include <juce_graphics/juce_graphics.h>

namespace orlisk::snapshot
{
struct SnapshotResult
{
    int exitCode = exitOk;
    juce::String error; // one line when exitCode is not exitOk
    juce::Image image;
    juce::StringArray layout; // every visible component: its path, then x y width height in the editor
};

// Builds a processor with the options' parameters, opens its editor at the chosen scale, feeds
// the meters from the demo voice when asked, and paints the editor into an image. Changes no
// settings file: the scale is chosen as in a snapshot session.
SnapshotResult renderEditor (const SnapshotOptions& options);

// Renders and writes the PNG without ever leaving a half-written file.
SnapshotResult writeSnapshot (const SnapshotOptions& options);

// The voice --meters plays: the installed copy when there is one, else the source tree's.
juce::File demoVoiceFile();
} // namespace orlisk::snapshot

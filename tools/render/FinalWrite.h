// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Picture.h"
#include "Summary.h"

class HalvernOrliskAudioProcessor;

// The end of a render: what it writes besides the output, then the output, put in place together.
namespace orlisk::render
{

// Writes the preset (--write-preset), the report and the picture, each whole, then moves the
// encoded output (a hidden temporary file beside it) over the output. Never leaves a half-written
// file: when any of them fails, the ones already written are put back as they were (the file that
// was there, or none), and the output is left as it was.
RenderResult writeResults (const RenderOptions& options, HalvernOrliskAudioProcessor& processor,
                           const RenderSummary& summary, const RenderTrace& trace, juce::TemporaryFile& output);

} // namespace orlisk::render

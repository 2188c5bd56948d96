// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Summary.h"

namespace orlisk::render
{

// --print-controls: the state the options make (--preset, --set, --oversampling) as port values
// for the hosts that take ORLISK's LV2 or LADSPA build by ports:
//   lines       "ID VALUE" a line: every parameter in its own units, then the oversampling factor
//   pipewire    a filter-chain node's control block (LV2 or LADSPA)
//   liquidsoap  a function `orlisk(s)` that runs a source through ladspa.orlisk with these values
inline const juce::StringArray controlFormats { "lines", "pipewire", "liquidsoap" };

RenderResult printControls (const RenderOptions& options, juce::String& text);

} // namespace orlisk::render

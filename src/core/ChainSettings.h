// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Parameters.h"
#include "dsp/CoreVoiceDSP.h"
#include "dsp/DehumDSP.h"
#include "dsp/DenoiseDSP.h"
#include "dsp/DensityDSP.h"
#include "dsp/OutputStage.h"
#include "dsp/VoiceGateDSP.h"
#include "dsp/WidthSpaceDSP.h"

namespace orlisk
{

// What one block of the chain is set to: each stage's settings and the frame's own controls, all
// from one parameter snapshot. The one place where parameters become stage settings.
struct ChainSettings
{
    float inputGainDb = 0.0f;
    DehumDSP::Settings dehum;
    DenoiseDSP::Settings denoise;
    VoiceGateDSP::Settings gate;
    CoreVoiceDSP::Settings voice;
    WidthSpaceDSP::Settings widthSpace;
    DensityDSP::Settings density;
    OutputStage::Settings output;
    bool bypass = false;

    // Any thread; allocates nothing. Switches are on at 0.5 or more, a choice is its value truncated.
    static ChainSettings from (const ParameterSnapshot& snapshot) noexcept;
};

} // namespace orlisk

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/CoreVoiceDSP.h"
#include "dsp/StageRig.h"

namespace orlisk::test
{

struct CoreRig : StageRig<CoreVoiceDSP>
{
    CoreRig (double rate, const CoreVoiceDSP::Settings& voice, int maxBlock = 512)
    {
        settings = voice;
        orlisk::test::prepareStage (stage, rate, maxBlock, settings);
    }
};

// Every step of the core voice pass at rest (Magic EQ and the leveler still switched on): what
// comes out is the input delayed by the lookahead. Tests move one control away from here.
inline CoreVoiceDSP::Settings restingVoice()
{
    CoreVoiceDSP::Settings s;
    s.lowCutMode = 0;
    s.compress = 0.0f;
    s.deEsser = 0.0f;
    s.presence = 0.0f;
    s.broadcastFit = 0.0f;
    return s;
}

} // namespace orlisk::test

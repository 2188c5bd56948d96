// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "dsp/CoreVoiceDSP.h"
#include "support/StageDrive.h"
#include "dsp/StageRig.h"

namespace orlisk::test
{

struct CoreRig : StageRig<CoreVoiceDSP>
{
    CoreRig (double rate, const ParameterSnapshot& snapshot, int maxBlock = 512)
    {
        params = snapshot;
        orlisk::test::prepareStage (stage, rate, maxBlock, params);
    }
};

// Every step of the core voice pass at rest (Magic EQ and the leveler still switched on): what
// comes out is the input delayed by the lookahead. Tests move one control away from here.
inline ParameterSnapshot restingVoice()
{
    return ParameterSnapshot::defaults()
        .set (Param::lowCutMode, 0)
        .set (Param::compress, 0)
        .set (Param::deEsser, 0)
        .set (Param::presence, 0)
        .set (Param::broadcastFit, 0);
}

} // namespace orlisk::test

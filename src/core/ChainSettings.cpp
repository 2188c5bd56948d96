// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChainSettings.h"

namespace orlisk
{

// Every stage's settings are read from the one snapshot, so all stages of a block see the same
// parameter state. Continuous values are copied as they are, switches go through on() and choices
// through choice().
ChainSettings ChainSettings::from (const ParameterSnapshot& p) noexcept
{
    ChainSettings s;
    s.inputGainDb = p.value (Param::inputGain);
    // Bypass is kept beside the stage settings rather than inside any one stage.
    s.bypass = p.on (Param::bypass);

    s.dehum.mode = p.choice (Param::dehum);
    s.denoise.amount = p.value (Param::denoise);

    s.gate.gate = p.value (Param::gate);

    s.voice.lowCutMode = p.choice (Param::lowCutMode);
    s.voice.deEsser = p.value (Param::deEsser);
    s.voice.compress = p.value (Param::compress);
    s.voice.compressEnabled = p.on (Param::compressEnabled);
    s.voice.presence = p.value (Param::presence);
    s.voice.eqMode = p.choice (Param::eqMode);
    s.voice.eqEnabled = p.on (Param::eqEnabled);
    s.voice.broadcastFit = p.value (Param::broadcastFit);
    s.voice.broadcastFitProfile = p.choice (Param::broadcastFitProfile);

    s.widthSpace.spread = p.value (Param::spread);
    s.widthSpace.microShift = p.on (Param::microShift);
    s.widthSpace.microShiftMode = p.choice (Param::microShiftMode);
    s.widthSpace.widthTilt = p.value (Param::widthTilt);
    s.widthSpace.spaceEnabled = p.on (Param::spaceEnabled);
    s.widthSpace.room = p.value (Param::room);
    s.widthSpace.roomMode = p.choice (Param::roomMode);
    s.widthSpace.roomTilt = p.value (Param::roomTilt);

    s.density.color = p.value (Param::color);
    s.density.colorType = p.choice (Param::colorType);
    s.density.glue = p.value (Param::glue);
    s.density.densityEnabled = p.on (Param::densityEnabled);

    // compressEnabled is read a second time here: the voice stage and the output stage both get
    // the same switch, so the two always agree within a block.
    s.output.compressEnabled = p.on (Param::compressEnabled);
    s.output.makeup = p.value (Param::makeup);
    s.output.outputGain = p.value (Param::outputGain);
    s.output.autoLevel = p.on (Param::autoLevel);
    s.output.autoLevelTarget = p.choice (Param::autoLevelTarget);
    s.output.softClip = p.on (Param::softClip);
    s.output.ceiling = p.value (Param::ceiling);
    return s;
}

} // namespace orlisk

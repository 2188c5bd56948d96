// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChainPass.h"

// The loudness-target loop: the chain's kept output brought to --target-lufs by one constant gain
// (through the true-peak limiter when a limit is set too), in passes that measure what is
// delivered until it holds the target and the limit.
namespace orlisk::render
{

// Encodes the kept chain output into the output through the target gain. A lossy output is
// decoded back and the gain (and the limiter's ceiling) corrected by what the encoder did, in a
// few passes; the best pass is the one left in output.file. Fills delivered, and the summary's
// target, limiter and pass figures.
RenderResult reachTarget (const RenderJob& job, const ChainPass& chain, KeptChain& kept, OutputPass& output,
                          RenderTrace& trace, Progress& progress, Delivered& delivered, RenderSummary& summary);

} // namespace orlisk::render

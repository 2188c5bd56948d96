// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Summary.h"

#include <functional>

// One render: the input through the chain into the output (ChainPass), with a loudness target
// through the target loop (TargetLoop), and everything written at the end together (FinalWrite).
namespace orlisk::render
{

// Called with the fraction done, from the rendering thread.
using ProgressCallback = std::function<void (double)>;

// Runs the whole chain over options.input into options.output, as a host would, and removes the
// reported latency so that the output lines up with the input, and writes options.writePreset when
// given. The output's extension chooses its format. With a loudness target the chain's output is
// measured first and the gain applied in a second pass over it (with a true-peak limit, through the
// true-peak limiter, the gain found in a few passes that measure what comes out of it); a lossy
// output is decoded back and measured, and the gain (and the limiter's ceiling) corrected in a few
// more passes until what is delivered holds the target and the true-peak limit. On failure leaves
// every file it would write as it was; a true peak over the limit is not such a failure:
// everything is written and the result says exitTruePeak.
// Safe to call from several threads at once: each call has its own processor.
RenderResult render (const RenderOptions& options, const ProgressCallback& progress = {});

} // namespace orlisk::render

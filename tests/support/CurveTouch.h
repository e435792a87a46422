// What the users of the curve table read, in one walk, for the curve
// mutation test and the loader's fuzz target.
#pragma once
#include "sequences/AnimCurve.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace testsupport {

// Every curve by id (its id must be its slot), its name, its channels' names,
// and every channel evaluated at three positions; a channel whose sampling
// would take long is passed over (slow, not wrong). The sum keeps the reads.
inline size_t TouchCurves()
{
    size_t total = 0;
    for (int32_t id = 0; id < CAnimCurveManager::Capacity(); ++id) {
        CAnimCurve* curve = CAnimCurveManager::GetCurve(id);
        if (curve == nullptr) continue;
        if (curve->id != id) std::abort();
        if (curve->name != nullptr) total += std::strlen(curve->name);
        for (int32_t c = 0; c < curve->channelCount; ++c) {
            CAnimCurveChannel* channel = curve->channels[c];
            if (channel->name != nullptr) total += std::strlen(channel->name);
            if (int64_t(channel->iterations) * channel->pointCount > 100000) continue;
            for (float x : {0.0f, 0.5f, 1.0f})
                total += static_cast<size_t>(channel->Evaluate(x) > 0.0f);
        }
    }
    return total;
}

}  // namespace testsupport

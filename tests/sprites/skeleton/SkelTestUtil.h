// Loading rigs written with the project's writers into the skeletal layer,
// and the small helpers the skeletal tests share.
#pragma once
#include "sprites/skeleton/SkelAnimation.h"
#include "sprites/skeleton/SkelAnimator.h"
#include "sprites/skeleton/SkelAtlas.h"
#include "sprites/skeleton/SkelJson.h"
#include "sprites/skeleton/SkelSkeleton.h"
#include "support/SkeletonRigs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace skeltest {

struct Rig {
    std::unique_ptr<skel::Atlas> atlas;
    std::unique_ptr<skel::SkeletonData> data;
    std::string error;
};

inline Rig LoadText(const std::string& json,
                    const std::vector<datafile::AtlasPageRecord>& pages = testsupport::FullAtlas())
{
    Rig rig;
    std::string atlasText = datafile::AtlasText(pages);
    rig.atlas = skel::Atlas::Read(atlasText.data(), atlasText.size(), rig.error);
    if (!rig.atlas) return rig;
    skel::RigReader reader(rig.atlas.get());
    rig.data = reader.Read(json.data(), json.size());
    rig.error = reader.Error();
    return rig;
}

inline Rig Load(const datafile::RigRecord& record,
                const std::vector<datafile::AtlasPageRecord>& pages = testsupport::FullAtlas())
{
    return LoadText(datafile::RigJson(record), pages);
}

// A rig that must load; the test stops with the reader's error otherwise.
#define SKEL_LOAD(var, record)                                   \
    skeltest::Rig var = skeltest::Load(record);                  \
    ASSERT_TRUE(var.data) << var.error

// The process-wide y-down switch, restored on leaving the test.
class YDown {
public:
    explicit YDown(bool on) : m_was(skel::IsYDown()) { skel::SetYDown(on); }
    ~YDown() { skel::SetYDown(m_was); }

private:
    bool m_was;
};

using testsupport::Bone;

constexpr float kTol = 1e-4f;

}  // namespace skeltest

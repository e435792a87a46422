// A collector world for tests: a fresh global struct, root container and
// function prototype, as a game data load makes them, with every object that earlier tests left in
// the object table kept out of the collections' way: for the duration they
// carry a generation above the oldest, which no collection marks or sweeps.
//
// TearDown shuts the world down as the runner does (GC_Shutdown,
// GC_CollectAll, GC_Reset) and checks that nothing the test made is left.
// A test may end its run and begin another in the same way (EndRun, BeginRun).
#pragma once
#include "core/GC.h"
#include "core/ScriptRef.h"
#include "core/VTObject.h"
#include "core/WeakRef.h"

#include <gtest/gtest.h>

#include <vector>

namespace gctest {

inline VTObjectBase* NewStruct() { return VTObjectBase::AllocPooled(0, KIND_UNSET, OBJECT_KIND_STRUCT, false); }

// A weak reference to the object, kept alive through the root container.
inline CWeakRef* Watch(VTObjectBase* object)
{
    auto* ref = new CWeakRef();
    ref->SetTarget(object);
    object->AddWeakRef(ref);
    GC_AddRoot(ref);
    return ref;
}

class GCWorldTest : public ::testing::Test {
protected:
    void SetUp() override { BeginRun(); }
    void TearDown() override { EndRun(); }

    void BeginRun()
    {
        GC_WaitForThread();
        m_foreign.clear();
        m_savedGlobal = g_GlobalStruct;
        m_savedContainer = g_VTObjectState.rootContainer;
        m_savedFunctionPrototype = g_ScriptRefState.functionPrototype;
        // As after the runner's GC_Shutdown: the run makes its own function
        // prototype, keyed by its own name tables.
        g_ScriptRefState.functionPrototype = nullptr;
        GC_Reset();
        for (int slot = 0; slot < GCObjectTable::Capacity(); ++slot) {
            VTObjectBase* object = GCObjectTable::Get(slot);
            if (object == nullptr) continue;
            m_foreign.push_back({object, object->generation});
            object->generation = GC_NUM_GENERATIONS;
        }
        GC_Enable(true);
        GC_SetTargetFrameTime(100);
        global = GC_CreateGlobals(16);
    }

    void EndRun()
    {
        ShutDownRun();
        RestoreWorld();
    }

    // The runner's shutdown of the collector, and the check that nothing the
    // run made is left.
    void ShutDownRun()
    {
        g_VTObjectState.runLoopRunning = false;
        GC_Shutdown();
        GC_CollectAll();
        GC_Reset();
        EXPECT_EQ(GCObjectTable::LiveCount(), static_cast<int>(m_foreign.size())) << "objects left after shutdown";
    }

    // Gives the objects of earlier tests and the process's settings back.
    void RestoreWorld()
    {
        for (const Foreign& f : m_foreign)
            f.object->generation = f.generation;
        g_GlobalStruct = m_savedGlobal;
        g_VTObjectState.rootContainer = m_savedContainer;
        g_ScriptRefState.functionPrototype = m_savedFunctionPrototype;
        GC_RequestMultithreaded(true);
        GC_Enable(true);
        GC_SetHeadless(false);
        GC_SetTargetFrameTime(100);
    }

    // Runs `body` with the collector thread (true), then in a fresh run
    // whose collections do without it (false), after which the thread is
    // asked for again.
    template <typename Body>
    void WithAndWithoutTheThread(Body body)
    {
        for (const bool threaded : {true, false}) {
            SCOPED_TRACE(threaded ? "thread" : "no thread");
            if (!threaded) {
                EndRun();
                BeginRun();
                GC_RequestMultithreaded(false);
                GC_CollectAll();
            }
            body(threaded);
            if (!threaded) {
                GC_RequestMultithreaded(true);
                GC_CollectAll();
            }
        }
    }

    VTObjectBase* global = nullptr;

private:
    struct Foreign {
        VTObjectBase* object;
        int32_t generation;
    };
    std::vector<Foreign> m_foreign;
    VTObjectBase* m_savedGlobal = nullptr;
    GCObjectContainer* m_savedContainer = nullptr;
    VTObjectBase* m_savedFunctionPrototype = nullptr;
};

}  // namespace gctest

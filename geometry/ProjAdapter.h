// A thin layer over the PROJ library: two coordinate systems made from PROJ parameter
// strings, the transformation between them, and the process-wide count of PROJ users that
// releases PROJ's caches (datum-shift grids, database connections) when it falls to 0.
//
// The strings are PROJ's "+" parameter strings ("+proj=merc +lon_0=0 ..."); any other text
// PROJ accepts as a coordinate reference system (such as "EPSG:3857") works too. Coordinates
// travel in the systems' native units: degrees (longitude, latitude) for geographic systems,
// the system's linear unit otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Galdrimon
{

class CProjInstance;

// The transformation from a source to a target coordinate system.
//
// Thread use: Transform may be called on one object from any number of threads at once
// without a lock around the PROJ calls. PROJ objects must not be used by two threads at the
// same time, so each thread works with its own instance (its own PROJ context and
// transformation), created on the thread's first call and found again through a small
// per-thread cache; only that first call takes the object's own mutex. Creating and
// destroying objects may happen on any thread; destroying one while another thread still
// transforms through it is a use after free, as for any object.
class CProjTransformation
{
public:
    // Creates the two systems and the transformation. Throws 7 ("unimplemented") when PROJ
    // rejects either string or finds no way from one system to the other. Counts one PROJ user
    // for the lifetime of the object.
    CProjTransformation(const std::string& source, const std::string& target);
    ~CProjTransformation();
    CProjTransformation(const CProjTransformation&) = delete;
    CProjTransformation& operator=(const CProjTransformation&) = delete;

    // Whether the source (target) system is a latitude-longitude system.
    bool SourceIsGeographic() const { return m_sourceGeographic; }
    bool TargetIsGeographic() const { return m_targetGeographic; }

    // Transforms one point in place, from source to target when forward is true, else back.
    // Throws 13 ("projection overflow") for PROJ's coordinate-transformation errors (a point
    // outside the limits or the domain of a projection, outside a grid, and the like) and 57
    // for any other PROJ error.
    void Transform(double& x, double& y, bool forward) const;

private:
    CProjInstance& InstanceForThisThread() const;

    std::string m_source;
    std::string m_target;
    bool m_sourceGeographic = false;
    bool m_targetGeographic = false;
    // Identifies this object in the per-thread caches; never reused.
    uint64_t m_id;

    struct TOwnedInstance
    {
        std::thread::id owner; // the default id while no thread has claimed it
        std::unique_ptr<CProjInstance> instance;
    };
    mutable std::mutex m_instancesMutex;
    mutable std::vector<TOwnedInstance> m_instances;
};

// The number of live PROJ users (for tests and diagnostics).
int32_t ProjUserCount();

// Maps a PROJ error number met during a transformation to a result code: PROJ's
// coordinate-transformation errors give 13, all others 57.
uint32_t ResultFromProjError(int projError);

} // namespace Galdrimon

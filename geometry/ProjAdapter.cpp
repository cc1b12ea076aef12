#include "geometry/ProjAdapter.h"

#include "base/Result.h"

#include "geometry/ProjFunctions.h"

#include <cmath>
#include <shared_mutex>

namespace Galdrimon
{

namespace
{

// Live PROJ users. Creating PROJ objects holds the cache lock shared, so the clean-up,
// which holds it exclusively and checks the count again, never runs while a new user is
// being set up.
std::atomic<int32_t> TheProjUserCount{0};
std::atomic<uint64_t> TheNextTransformationId{1};

std::shared_mutex& ProjCacheMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

struct TPjDeleter
{
    void operator()(PJ* pj) const { Proj().proj_destroy(pj); }
};
using TPjPointer = std::unique_ptr<PJ, TPjDeleter>;

// PROJ turns a "+" parameter string into a coordinate reference system (rather than a
// coordinate operation) only when it carries +type=crs.
std::string CrsDefinition(const std::string& text)
{
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] != '+' || text.find("type=crs") != std::string::npos)
        return text;
    return text + " +type=crs";
}

bool IsGeographicCrs(PJ_CONTEXT* context, const PJ* crs)
{
    PJ_TYPE type = Proj().proj_get_type(crs);
    if (type == PJ_TYPE_BOUND_CRS)
    {
        // A system with datum-shift parameters (+towgs84, +nadgrids) is a bound system
        // around the one that defines its coordinates.
        TPjPointer base(Proj().proj_get_source_crs(context, crs));
        type = base ? Proj().proj_get_type(base.get()) : PJ_TYPE_UNKNOWN;
    }
    return type == PJ_TYPE_GEOGRAPHIC_CRS || type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_GEOGRAPHIC_3D_CRS;
}

// A slot of a thread's cache of instances, keyed by the transformation's id.
struct TInstanceCacheEntry
{
    uint64_t id = 0;
    CProjInstance* instance = nullptr;
};
constexpr unsigned KInstanceCacheSize = 8;
thread_local TInstanceCacheEntry TheInstanceCache[KInstanceCacheSize];
thread_local unsigned TheNextInstanceCacheSlot = 0;

} // namespace

// One PROJ context and the transformation created in it. Used by one thread at a time.
class CProjInstance
{
public:
    explicit CProjInstance(PJ_CONTEXT* context) : m_context(context) {}
    ~CProjInstance()
    {
        m_operation.reset();
        Proj().proj_context_destroy(m_context);
    }
    CProjInstance(const CProjInstance&) = delete;
    CProjInstance& operator=(const CProjInstance&) = delete;

    PJ_CONTEXT* m_context;
    TPjPointer m_operation;
};

namespace
{

// Creates a context and the transformation from source to target in it; when the out
// arguments are given, also tells whether each system is geographic. Throws 7 when PROJ
// rejects a string.
std::unique_ptr<CProjInstance> CreateInstance(const std::string& source, const std::string& target,
                                              bool* sourceGeographic, bool* targetGeographic)
{
    PJ_CONTEXT* context = Proj().proj_context_create();
    if (!context)
        throw TResult(KErrorNoMemory);
    auto instance = std::make_unique<CProjInstance>(context);
    // Failures surface as result codes; PROJ's own messages would only clutter the log.
    Proj().proj_log_level(context, PJ_LOG_NONE);
    // "+init=" files are read as the parameter-string interface read them (longitude first).
    Proj().proj_context_use_proj4_init_rules(context, 1);

    TPjPointer sourceCrs(Proj().proj_create(context, CrsDefinition(source).c_str()));
    TPjPointer targetCrs(Proj().proj_create(context, CrsDefinition(target).c_str()));
    if (!sourceCrs || !targetCrs || !Proj().proj_is_crs(sourceCrs.get()) || !Proj().proj_is_crs(targetCrs.get()))
        throw TResult(KErrorUnimplemented);
    TPjPointer operation(Proj().proj_create_crs_to_crs_from_pj(context, sourceCrs.get(), targetCrs.get(), nullptr, nullptr));
    if (!operation)
        throw TResult(KErrorUnimplemented);
    // Longitude first, whatever axis order an authority gives the systems.
    instance->m_operation.reset(Proj().proj_normalize_for_visualization(context, operation.get()));
    if (!instance->m_operation)
        throw TResult(KErrorUnimplemented);
    if (sourceGeographic)
        *sourceGeographic = IsGeographicCrs(context, sourceCrs.get());
    if (targetGeographic)
        *targetGeographic = IsGeographicCrs(context, targetCrs.get());
    return instance;
}

} // namespace

CProjTransformation::CProjTransformation(const std::string& source, const std::string& target)
    : m_source(source), m_target(target), m_id(TheNextTransformationId.fetch_add(1))
{
    std::shared_lock lock(ProjCacheMutex());
    // The first instance is left unclaimed: the first thread to transform takes it over.
    m_instances.push_back({std::thread::id(), CreateInstance(source, target, &m_sourceGeographic, &m_targetGeographic)});
    TheProjUserCount.fetch_add(1);
}

CProjTransformation::~CProjTransformation()
{
    m_instances.clear();
    if (TheProjUserCount.fetch_sub(1) == 1)
    {
        std::unique_lock lock(ProjCacheMutex());
        if (TheProjUserCount.load() == 0)
            Proj().proj_cleanup();
    }
}

CProjInstance& CProjTransformation::InstanceForThisThread() const
{
    for (const TInstanceCacheEntry& entry : TheInstanceCache)
        if (entry.id == m_id)
            return *entry.instance;

    const std::thread::id self = std::this_thread::get_id();
    CProjInstance* found = nullptr;
    {
        std::lock_guard lock(m_instancesMutex);
        for (TOwnedInstance& owned : m_instances)
            if (owned.owner == self)
            {
                found = owned.instance.get();
                break;
            }
        if (!found)
            for (TOwnedInstance& owned : m_instances)
                if (owned.owner == std::thread::id())
                {
                    owned.owner = self;
                    found = owned.instance.get();
                    break;
                }
    }
    if (!found)
    {
        // The strings were accepted when this object was made, so a failure now is not the
        // caller's input: report it as a PROJ error.
        std::unique_ptr<CProjInstance> instance;
        try
        {
            instance = CreateInstance(m_source, m_target, nullptr, nullptr);
        }
        catch (const TResult& result)
        {
            throw result.Code() == KErrorUnimplemented ? TResult(KErrorProjection) : result;
        }
        std::lock_guard lock(m_instancesMutex);
        found = instance.get();
        m_instances.push_back({self, std::move(instance)});
    }
    TheInstanceCache[TheNextInstanceCacheSlot++ % KInstanceCacheSize] = {m_id, found};
    return *found;
}

void CProjTransformation::Transform(double& x, double& y, bool forward) const
{
    PJ* operation = InstanceForThisThread().m_operation.get();
    Proj().proj_errno_reset(operation);
    const PJ_COORD result = Proj().proj_trans(operation, forward ? PJ_FWD : PJ_INV, Proj().proj_coord(x, y, 0, HUGE_VAL));
    const int error = Proj().proj_errno(operation);
    if (error != 0)
        throw TResult(ResultFromProjError(error));
    if (result.xy.x == HUGE_VAL || result.xy.y == HUGE_VAL)
        throw TResult(KErrorProjectionOverflow);
    x = result.xy.x;
    y = result.xy.y;
}

int32_t ProjUserCount()
{
    return TheProjUserCount.load();
}

uint32_t ResultFromProjError(int projError)
{
    if (projError >= PROJ_ERR_COORD_TRANSFM && projError < PROJ_ERR_OTHER)
        return KErrorProjectionOverflow;
    return KErrorProjection;
}

} // namespace Galdrimon

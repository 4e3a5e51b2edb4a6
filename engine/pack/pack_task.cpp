#include "engine/pack/pack_task.h"

#include "engine/nel_params.h"

#include <boost/thread/lock_guard.hpp>

#include <algorithm>
#include <limits>

namespace nelcore
{

PackTaskT::PackTaskT(const NelParams& params, int index, const PackRequestT& request,
                     const std::vector<PackIslandT*>& islands, const BoxT& box, std::vector<IslandGroupT>* groups)
    : m_pParams(&params), m_Index(index), m_Request(request), m_pIslandList(&islands),
      m_IslandCount(static_cast<int>(islands.size())), m_Islands(islands), m_Box(box), m_Width(box.width()),
      m_Height(box.height()), m_pGroups(groups), m_TotalIslandArea(0.0)
{
    for (const PackIslandT* island : islands)
    {
        m_TotalIslandArea += island->area();
    }
}

double PackTaskT::largestExtent()
{
    boost::lock_guard<boost::mutex> lock(m_Mutex);
    double largest = std::numeric_limits<double>::min();
    for (PackIslandT* island : m_Islands)
    {
        double smallest = std::numeric_limits<double>::max();
        for (const IslandVariantT& variant : island->getVariants(m_Request).m_Variants)
        {
            const BoxT& box = variant.m_Raster.box();
            smallest = std::min(smallest, std::max(box.width(), box.height()));
        }
        largest = std::max(largest, smallest);
    }
    return largest;
}

void HeuristicOptionsT::copySwitches(const HeuristicOptionsT& other)
{
    m_Shuffle = other.m_Shuffle;
    m_RandomGroupWeight = other.m_RandomGroupWeight;
    m_ExcludeVariants = other.m_ExcludeVariants;
    m_MaxExcludedFraction = other.m_MaxExcludedFraction;
    m_ExclusionProbability = other.m_ExclusionProbability;
}

RandomGeneratorT::RandomGeneratorT(double mean, double deviation)
    : RandomGeneratorT(std::random_device{}(), mean, deviation)
{
}

RandomGeneratorT::RandomGeneratorT(std::uint32_t seed, double mean, double deviation)
    : m_Engine(seed), m_Normal(mean, deviation)
{
}

double RandomGeneratorT::uniform() { return m_Uniform(m_Engine); }

double RandomGeneratorT::uniformBetween(double a, double b) { return a + (b - a) * uniform(); }

} // namespace nelcore

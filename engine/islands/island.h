// One island of an operation: its outline polygons and its metadata.
#pragma once

#include "engine/geometry/polygon_array.h"

#include <nelcore/records.h>

namespace nelcore
{

struct IslandT
{
    // Appends the other island's polygons to this one's and adds its UV and 3D areas to this
    // island's metadata; nothing else of the metadata changes. The polygon caches are not updated.
    void absorb(const IslandT& other);
    // The same, moving the other island's polygons instead of copying them.
    void absorb(IslandT&& other);

    PolygonArrayT m_Polygons;
    IslandMetadataT m_Metadata;
    // The point of the caller's UVs (u times the aspect ratio) that the polygons are measured
    // from once the island is rescaled: polygons = (UV - origin) * the metadata's scale. Scaled in
    // its own frame, a small island far from the origin keeps in doubles what a scale about the
    // origin would round away, and the layout checked is the one the caller receives.
    double m_OriginX = 0.0;
    double m_OriginY = 0.0;
};

} // namespace nelcore

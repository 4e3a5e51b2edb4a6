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
};

} // namespace nelcore

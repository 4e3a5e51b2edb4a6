// The UV faces of an OBJ file, read from its `vt` and `f` lines alone, and their islands: faces
// joined through the texture coordinates they share. The density runs measure nelhost's output
// with it, so nothing of the engine takes part in reading a layout.
//
// The file is read here rather than with tinyobjloader, which keeps a face's corner count in a byte
// and so loses faces of more than 255 corners.
#pragma once

#include "layout_measure.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace nelcore::bench
{

struct UvFacesT
{
    std::vector<PointT> uvs;
    std::vector<std::vector<std::size_t>> faces; // texture coordinate indices, from 0
};

namespace obj
{

// The texture coordinate a face corner names ("v/vt", "v/vt/vn"; negative counts back from the
// last one read); false where the corner has none or names none.
inline bool cornerUv(const std::string& corner, std::size_t uvCount, std::size_t& index)
{
    const std::size_t slash = corner.find('/');
    if (slash == std::string::npos || slash + 1 >= corner.size() || corner[slash + 1] == '/')
    {
        return false;
    }
    char* end = nullptr;
    const long long value = std::strtoll(corner.c_str() + slash + 1, &end, 10);
    const long long resolved = value < 0 ? static_cast<long long>(uvCount) + value : value - 1;
    if (value == 0 || resolved < 0 || resolved >= static_cast<long long>(uvCount))
    {
        return false;
    }
    index = static_cast<std::size_t>(resolved);
    return true;
}

inline std::size_t findRoot(std::vector<std::size_t>& parent, std::size_t i)
{
    while (parent[i] != i)
    {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

} // namespace obj

// Faces with fewer than three corners, or with a corner that names no texture coordinate, are left
// out. False when the file cannot be opened.
inline bool readObjUvs(const std::string& path, UvFacesT& mesh)
{
    std::ifstream in(path);
    if (!in)
    {
        return false;
    }
    std::string line, pending;
    while (std::getline(in, line))
    {
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        if (!line.empty() && line.back() == '\\')
        {
            pending += line.substr(0, line.size() - 1) + ' ';
            continue;
        }
        line = pending + line;
        pending.clear();
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "vt")
        {
            double u = 0.0, v = 0.0;
            fields >> u >> v;
            mesh.uvs.push_back(PointT(u, v));
        }
        else if (tag == "f")
        {
            std::vector<std::size_t> face;
            std::string corner;
            bool mapped = true;
            while (fields >> corner)
            {
                std::size_t index = 0;
                mapped = mapped && obj::cornerUv(corner, mesh.uvs.size(), index);
                face.push_back(index);
            }
            if (mapped && face.size() >= 3)
            {
                mesh.faces.push_back(std::move(face));
            }
        }
    }
    return true;
}

// Faces grouped into islands by the texture coordinates they share, each face a closed ring.
inline LayoutT islandsOf(const UvFacesT& mesh)
{
    std::vector<std::size_t> parent(mesh.uvs.size());
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    for (const std::vector<std::size_t>& face : mesh.faces)
    {
        for (std::size_t k = 1; k < face.size(); ++k)
        {
            parent[obj::findRoot(parent, face[k])] = obj::findRoot(parent, face[0]);
        }
    }
    LayoutT layout;
    std::vector<std::size_t> islandOfRoot(mesh.uvs.size(), SIZE_MAX);
    for (const std::vector<std::size_t>& face : mesh.faces)
    {
        std::size_t& island = islandOfRoot[obj::findRoot(parent, face[0])];
        if (island == SIZE_MAX)
        {
            island = layout.islands.size();
            layout.islands.emplace_back();
        }
        RingT ring;
        for (std::size_t index : face)
        {
            ring.push_back(mesh.uvs[index]);
        }
        ring.push_back(ring.front());
        layout.islands[island].push_back(std::move(ring));
    }
    return layout;
}

} // namespace nelcore::bench

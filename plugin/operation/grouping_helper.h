// Grouping helpers: give every face sent to the engine the group id of the island it belongs to,
// by material, object, mesh part, UDIM tile or material ID. Similarity grouping is the engine's
// own and has no helper.
#pragma once

#include "plugin/modifier/nel_mod_data.h"

#include <list>
#include <map>
#include <memory>

class Mtl;

namespace nelmora
{

class GroupingHelperT
{
public:
    virtual ~GroupingHelperT() = default;

    // Once per run, before any object; `runList` is the run's records with their source
    // snapshots chosen.
    virtual void prepare(const std::list<NelModDataT*>& runList) { (void)runList; }
    // Before the faces of each object.
    virtual void beginObject(NelModDataT& record) { (void)record; }
    // The group id of face `faceIndex` of the record's source snapshot. `locked` marks a face that
    // stays in place (an unselected face when packing to others). The record's mesh snapshot has
    // as many faces as its source snapshot. Throws std::runtime_error for a face the method
    // cannot group.
    virtual int groupId(NelModDataT& record, int faceIndex, bool locked) = 0;
};

// By the material of the object's node; with a multi-material, by the sub-material of each face's
// material id. Ids are given in the order materials are first met across the run, from 0; faces
// without a material share one id.
class GroupingHelperMaterialT : public GroupingHelperT
{
public:
    void beginObject(NelModDataT& record) override;
    int groupId(NelModDataT& record, int faceIndex, bool locked) override;

private:
    int idOf(const Mtl* material);
    int noMaterialId();

    std::map<const Mtl*, int> m_Ids;
    const std::pair<const Mtl* const, int>* m_pLastUsed = nullptr; // map nodes never move
    const Mtl* m_ObjectMaterial = nullptr;
    int m_ObjectId = -1; // -1: decided per face
    int m_NoMaterialId = -1;
    int m_NextId = 0;
};

// One group per object: 0, 1, 2 ... in run-list order.
class GroupingHelperObjectT : public GroupingHelperT
{
public:
    void beginObject(NelModDataT& record) override;
    int groupId(NelModDataT& record, int faceIndex, bool locked) override;

private:
    int m_ObjectNumber = -1;
};

// One group per mesh part (faces connected through shared mesh vertices), numbered on across the
// objects of the run.
class GroupingHelperMeshPartT : public GroupingHelperT
{
public:
    void prepare(const std::list<NelModDataT*>& runList) override;
    void beginObject(NelModDataT& record) override;
    int groupId(NelModDataT& record, int faceIndex, bool locked) override;

private:
    int m_Offset = 0;
    int m_PreviousPartCount = 0;
};

// By the UDIM tile of each face's first UV vertex: row * 1000 + column. Locked faces get -1.
class GroupingHelperTileT : public GroupingHelperT
{
public:
    // Throws std::runtime_error "Grouping method 'UDIM Tile' requires all UV coordinates to be
    // greater than 0" for a negative (or NaN) coordinate, "... UV X coordinates to be lower than
    // 1000" for u above 1000 and "... UV Y coordinates to be lower than 2000000" for a v whose
    // tile number would not fit an int.
    int groupId(NelModDataT& record, int faceIndex, bool locked) override;
};

// By the material id of each face.
class GroupingHelperMaterialIdT : public GroupingHelperT
{
public:
    int groupId(NelModDataT& record, int faceIndex, bool locked) override;
};

// The helper of grouping method 0 Material, 1 Object, 2 Mesh Parts, 4 UDIM Tile or 5 Material
// ID. Throws std::runtime_error "Unsupported grouping method provided" for any other method
// (Similarity, 3, included).
std::unique_ptr<GroupingHelperT> createGroupingHelper(int groupingMethod);

} // namespace nelmora

// A packing device: the placement oracle of one task packer. Given one island of a pack task with
// all its rotation variants, it finds the cheapest placement of one variant on the task's target
// raster. Each task packer owns its own device, so devices keep per-search state freely.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>

namespace nelcore
{

class IslandVariantsT;
class PackRunT;
class TaskPackerT;
struct TaskIslandT;

// The best placement a device found.
struct PlacementResultT
{
    std::int64_t m_Variant = -1;  // index into the island's rotation variants; -1 for none
    double m_X = 0.0;             // lower left corner of the variant raster on the target raster
    double m_Y = 0.0;             // a row index times the scan step
    // +infinity when nothing was found; DBL_MAX when only placements beyond the box limit exist.
    double m_Cost = std::numeric_limits<double>::infinity();
};

// Data a device keeps for one island across placements; the island's task entry owns it.
class DeviceIslandDataT
{
public:
    virtual ~DeviceIslandDataT() = default;
};

// What the devices of one task packer host share. A host drives one task packer at a time, so
// what a device needs only while it searches can outlive it and serve the host's next device:
// a run of many small tasks then holds one set, not one per task.
class DeviceSharedStateT
{
public:
    virtual ~DeviceSharedStateT() = default;
};

class DeviceT
{
public:
    // The device reads the task packer's rasters, boxes and parameters; both outlive it. pPackRun
    // is the run the task packer works for, null when the task packer is driven on its own.
    DeviceT(PackRunT* pPackRun, TaskPackerT& taskPacker) : m_pPackRun(pPackRun), m_TaskPacker(taskPacker) {}
    virtual ~DeviceT() = default;

    DeviceT(const DeviceT&) = delete;
    DeviceT& operator=(const DeviceT&) = delete;

    // The cheapest placement among all rotation variants of the island against what is placed.
    virtual PlacementResultT findBestPlacement(TaskIslandT& island) = 0;
    // Per-island data for the island's current variants, or null when the device needs none.
    virtual std::unique_ptr<DeviceIslandDataT> createIslandData(const IslandVariantsT& variants) = 0;
    // Called after the placement was added to the target raster.
    virtual void updateTargetRows(const PlacementResultT& placement, TaskIslandT& island) = 0;
    // Called after the task packer (re)built the whole target raster.
    virtual void uploadTarget() = 0;
    // Called when the task packer prepares a request; sizes per-variant state for its largest
    // variant count.
    virtual void prepareBatch() = 0;

protected:
    PackRunT* m_pPackRun;
    TaskPackerT& m_TaskPacker;
};

} // namespace nelcore

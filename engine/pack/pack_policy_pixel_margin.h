// The pixel-margin policy: searches, per task, the margin that yields the wanted pixel margin in
// the final layout (the layout is scaled to the box afterwards, which scales the margin too).
#pragma once

#include "engine/pack/pack_policy.h"

#include <limits>

namespace nelcore
{

// The search state of one task: the margins whose achieved margins came closest to the wanted one
// from below and from above.
struct PackPolicyPixelMarginDataT
{
    bool m_Counted = false;  // the task has had two finished attempts
    double m_Lower = 0.0;
    double m_Upper = 0.0;
    double m_ErrorBelow = std::numeric_limits<double>::infinity();
    double m_ErrorAbove = std::numeric_limits<double>::infinity();
    // A margin estimated from the first result; used once.
    double m_FirstGuess = std::numeric_limits<double>::infinity();
    // The task's best solution keeps the wanted margin, and how far its margin lies from it.
    bool m_Kept = false;
    double m_ResultError = std::numeric_limits<double>::infinity();
    // Larger margins in a row that hardly brought the achieved margin closer: the islands are
    // already far apart against their size, and no margin will ever keep the wanted one.
    int m_Stalls = 0;
    int m_AttemptsPastTimeLimit = 0;  // finished out of time, none of them keeping the margin
    bool m_GaveUp = false;
    // The final layout of a task searched at a smaller scale than its islands' own: handed out,
    // and back.
    bool m_FinalAssigned = false;
    bool m_FinalDone = false;
};

class PackPolicyPixelMarginT : public PackPolicyT
{
public:
    // Progress PIXEL_MARGIN_ADJUSTMENT, the adjustment time as limit, heuristic switches on.
    explicit PackPolicyPixelMarginT(PackRunT& run);

    // STATUS_NO_SPACE when some task has no layout that keeps the wanted margin, else 0.
    int finalStatus() const override;
    // Brackets the wanted margin with the thread's result (a status other than 0 throws
    // std::runtime_error "Packing failed in a packer thread") and hands out the next margin. The
    // task's best solution is the one closest to the wanted margin among those that keep it, and
    // only while none does, the closest from below.
    void handleThread(PackerThreadT& thread, PackTaskT* finishedTask) override;
    // Out of time, every task with two finished attempts and a solution that keeps the margin:
    // when the pack input asks for it (PackInputT::m_RepackAtOwnSize), each task that keeps the
    // margin is packed once more at scale 1 with its margin scaled alike, and that
    // layout replaces the searched one when it keeps the margin and places more area. Then
    // registers each task's best result, and hands over to PackPolicyStdT with the heuristic
    // search, or finishes. Otherwise the search goes on past the time limit, with larger margins
    // for a task that has no such solution, until it has one or larger margins stop bringing the
    // achieved margin closer; then the run finishes with the closest layout from below and
    // STATUS_NO_SPACE.
    void endRound() override;

    const PackPolicyInputDataT<PackPolicyPixelMarginDataT>& data() const { return m_Data; }

private:
    double nextMargin(PackTaskT& task);
    // Brackets the wanted margin with a searched layout.
    void judgeSearched(PackerThreadT& thread, PackTaskT& task);
    // Each task's final layout is packed again at scale 1 (the search packed the islands scaled
    // down): PackInputT::m_RepackAtOwnSize.
    bool repacks() const;
    // Out of time, every task has had two finished attempts and either keeps the margin or was
    // given up.
    bool searchEnded() const;
    // Starts the final layouts at scale 1, one per task that keeps the margin.
    void startFinishing();
    // Takes a final layout over when it keeps the margin and places more area than the searched one.
    void judgeFinal(PackerThreadT& thread, PackTaskT& task);
    // Hands the thread the next final layout not yet handed out; false when there is none.
    bool assignFinal(PackerThreadT& thread);

    PackPolicyInputDataT<PackPolicyPixelMarginDataT> m_Data;
    RandomGeneratorT m_Generator;
    int m_CountedTasks = 0;
    // The final layouts at scale 1 are being packed.
    bool m_Finishing = false;
};

} // namespace nelcore

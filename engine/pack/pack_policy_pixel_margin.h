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

    // A task measured at coarse rows and packed at finer ones (PackInputT::m_PixelMarginLayoutScale).
    // Its passes follow one another: one is out.
    bool m_InFlight = false;
    // The measuring pass is back; the passes since are packed at the layout's scale, and one of
    // them keeps the wanted margin.
    bool m_Measured = false;
    bool m_LayoutKept = false;
    // The area the task's rows take at the initial request, and how that area grows with the
    // margin: the ratio of their logarithms, from the initial request to the measuring pass.
    double m_RowArea = 0.0;
    double m_RowAreaMargin = 0.0;
    double m_RowAreaElasticity = 0.0;
    // The margin of the task's next pass.
    double m_NextMargin = 0.0;
};

class PackPolicyPixelMarginT : public PackPolicyT
{
public:
    // Progress PIXEL_MARGIN_ADJUSTMENT, the adjustment time as limit, heuristic switches on. A
    // run whose islands are measured before they are packed (PackInputT::m_PixelMarginLayoutScale)
    // measures the area of each task's rows at the initial request here, from the variants built
    // with the pack input.
    explicit PackPolicyPixelMarginT(PackRunT& run);

    // STATUS_NO_SPACE when some task has no layout that keeps the wanted margin, else 0.
    int finalStatus() const override;
    // Brackets the wanted margin with the thread's result (a status other than 0 throws
    // std::runtime_error "Packing failed in a packer thread") and hands out the next margin. The
    // task's best solution is, among the layouts that keep the wanted margin, the one that places
    // the most area (on a tie the one closest to the margin), and only while none keeps it, the
    // closest from below.
    //
    // A run whose passes at the islands' own rows would cost more than its time limit affords
    // (PackInputT::m_PixelMarginLayoutScale above 0) packs each task once at the initial request's
    // coarse scale, with a margin estimated from the area of its rows: that pass measures how
    // large the task's layout comes out against that area. From it, and from the area of the rows
    // at the layout's scale, the next pass gets the margin that keeps the wanted one, a little
    // more, in a layout at the layout's scale; later passes step from the margins before them.
    void handleThread(PackerThreadT& thread, PackTaskT* finishedTask) override;
    // Every task with two finished attempts and a solution that keeps the margin, after a fixed
    // count of passes or once out of time (for a measured run: a layout at the layout's scale that
    // keeps it, out of time or within the aimed slack): registers each task's best result, and
    // hands over to PackPolicyStdT with the heuristic search, or finishes. A search whose passes
    // fit its time thus ends alike on every run, its margins drawn from a fixed seed. Once out of
    // time a task with such a solution gets no pass; one without goes on past the time limit, with
    // larger margins, until it has one, larger margins stop bringing the achieved margin closer,
    // or a few passes past the limit found none; then the run finishes with the best layout and,
    // unless some layout keeps the margin, STATUS_NO_SPACE.
    void endRound() override;

    const PackPolicyInputDataT<PackPolicyPixelMarginDataT>& data() const { return m_Data; }

private:
    double nextMargin(PackTaskT& task);
    // Brackets the wanted margin with a searched layout and judges it for the task's best.
    void judgeSearched(PackerThreadT& thread, PackTaskT& task);
    // Brackets the wanted margin with the achieved one; counts stalls and attempts past the limit.
    void bracket(PackPolicyPixelMarginDataT& data, double margin, double achieved);
    // Takes the thread's layout as the task's best when it is the better one.
    void judgeBest(PackerThreadT& thread, PackTaskT& task, double achieved);
    void countAttempt(PackTaskT& task);

    // A measured run: PackInputT::m_PixelMarginLayoutScale is above 0.
    bool measures() const { return m_LayoutScale > 0.0; }
    // Judges a pass of a measured run and works out the margin of the task's next pass.
    void judgeMeasured(PackerThreadT& thread, PackTaskT& task);
    // The margin of the first pass at the layout's scale, from the measuring pass.
    double layoutMargin(PackTaskT& task, const PackRequestT& measured, double divisor);
    // The margin of a later pass at the layout's scale, from the brackets.
    double steppedMargin(const PackPolicyPixelMarginDataT& data);
    // The task needs no further pass.
    bool measuredTaskDone(const PackPolicyPixelMarginDataT& data) const;
    // Hands the thread the next pass of a measured task that is neither out nor done.
    void assignMeasured(PackerThreadT& thread);

    // The task needs no further pass: it was given up, or it has had two passes, a layout that
    // keeps the margin, and its passes are used up or the time is out.
    bool searchedTaskDone(const PackTaskT& task) const;
    // Hands the thread the next pass of the first pending task that is not done.
    void assignSearched(PackerThreadT& thread);

    // Every task is done.
    bool searchEnded() const;

    PackPolicyInputDataT<PackPolicyPixelMarginDataT> m_Data;
    RandomGeneratorT m_Generator;
    // The scale of the layouts of a measured run; 0 when the run is not measured.
    double m_LayoutScale = 0.0;
};

} // namespace nelcore

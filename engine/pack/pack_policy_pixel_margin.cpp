#include "engine/pack/pack_policy_pixel_margin.h"

#include "engine/params/nel_params.h"
#include "engine/pack/pack_input.h"
#include "engine/pack/pack_run.h"

#include <nelcore/codes.h>
#include <nelcore/exceptions.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace nelcore
{

namespace
{

constexpr double marginStep = 1.2;
constexpr double bracketStepLow = 1.1;
constexpr double bracketStepHigh = 1.2;
// A margin this much above the closest from below that raised the achieved margin by less than
// this power of its own growth was a stall; after this many stalls in a row, or this many attempts
// past the time limit (each a whole pack past the user's time), a task without a layout that keeps
// the wanted margin is given up.
constexpr double kStallMarginStep = 1.05;
constexpr double kStallElasticity = 0.1;
constexpr int kStallsToGiveUp = 2;
constexpr int kAttemptsPastTimeLimit = 4;
// A task with a layout that keeps the wanted margin has this many passes, or fewer when the time
// is out first: a count, not the time, ends a search that fits its time, so that it ends alike on
// every run. By then the margin of a small set has come within about 1e-4 of the wanted one, and
// later passes bring a layout a few millionths denser: they are not worth the time they need.
constexpr int kSearchPasses = 12;

// A measured run aims this much above the wanted margin: a pass that comes out below it is lost,
// and layouts of one set differ by a few tenths of a percent in how densely their rows fill them.
constexpr double kAimAbove = 0.004;
// Before the measuring pass: how densely rows fill a layout, and how the area of the rows grows
// with the margin (a ratio of logarithms), as a set of many small islands shows them; the
// measuring pass only needs to land near the wanted margin.
constexpr double kGuessedFill = 0.9;
constexpr double kGuessedRowAreaElasticity = 0.2;
// Margins closer than this, as a ratio of logarithms, tell nothing of the elasticity.
constexpr double kLeastElasticityStep = 0.02;
// Between two bracketing margins, a step keeps this share of their distance from either.
constexpr double kBracketKeepOff = 0.1;
// Passes of a measured task past the time limit, none keeping the margin, before it is given up:
// each costs a whole layout at the layout's scale.
constexpr int kMeasuredAttemptsPastTimeLimit = 4;

// The margin a layout keeps in the box it is divided into: the margin is kept between the islands
// as packed, at whatever scale they were packed.
double marginInBox(const PackSolutionT& solution, double margin) { return margin / solution.m_Divisor; }

bool positive(double value) { return std::isfinite(value) && value > 0.0; }

// The margin whose layout keeps `target` in the box, from an anchor: the layout's side follows
// the square root of the area its rows take, which grows as the margin to the power `elasticity`
// from `rowArea` at `margin`, and the rows fill `fill` of the layout. Kept margin = margin /
// side grows as the margin to the power 1 - elasticity / 2.
double marginFor(double target, double margin, double rowArea, double fill, double elasticity)
{
    const double power = 1.0 - 0.5 * std::clamp(elasticity, 0.0, 1.0);
    return margin * std::pow(target * std::sqrt(rowArea / fill) / margin, 1.0 / power);
}

} // namespace

PackPolicyPixelMarginT::PackPolicyPixelMarginT(PackRunT& run)
    : PackPolicyT(run, PIXEL_MARGIN_ADJUSTMENT, run.params().m_PixelMarginAdjustTime),
      m_Data(run.tasks().size()), m_Generator(0.5, 0.2, kPolicyDrawSeed), m_LayoutScale(run.packInput().m_PixelMarginLayoutScale)
{
    m_HeuristicOptions.update();
    if (!measures())
    {
        return;
    }
    const double target = params().m_PixelMarginUv * (1.0 + kAimAbove);
    for (const std::unique_ptr<PackTaskT>& task : m_Run.tasks())
    {
        PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task->m_Index));
        const PackRequestT& request = task->m_Request;
        // Built with the pack input: read, not built.
        data.m_RowArea = task->rasterArea(request);
        data.m_RowAreaMargin = request.m_Margin;
        data.m_RowAreaElasticity = kGuessedRowAreaElasticity;
        const double margin = marginFor(target, request.m_Margin, data.m_RowArea, kGuessedFill, kGuessedRowAreaElasticity);
        data.m_NextMargin = positive(margin) ? margin : request.m_Margin;
    }
}

void PackPolicyPixelMarginT::handleThread(PackerThreadT& thread, PackTaskT* finishedTask)
{
    if (finishedTask)
    {
        if (thread.m_Solution.m_Status != PackSolutionT::STATUS_DONE)
        {
            throw std::runtime_error("Packing failed in a packer thread");
        }
        if (measures())
        {
            judgeMeasured(thread, *finishedTask);
        }
        else
        {
            judgeSearched(thread, *finishedTask);
        }
    }
    if (measures())
    {
        assignMeasured(thread);
        return;
    }
    assignSearched(thread);
}

bool PackPolicyPixelMarginT::searchedTaskDone(const PackTaskT& task) const
{
    const PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    return data.m_GaveUp || (data.m_Kept && data.m_Counted && (m_OutOfTime || task.m_FinishedAttempts >= kSearchPasses));
}

void PackPolicyPixelMarginT::assignSearched(PackerThreadT& thread)
{
    PackTaskT* task = m_Run.takePendingTask([this](const PackTaskT& t) {
        const bool passesOut = m_Data.at(static_cast<std::size_t>(t.m_Index)).m_Kept && t.m_Assignments >= kSearchPasses;
        return !passesOut && !searchedTaskDone(t);
    });
    if (task == nullptr)
    {
        return;
    }
    thread.m_Request = task->m_Request;
    thread.m_Request.m_Margin = nextMargin(*task);
    m_Run.assignTask(thread, *task);
}

void PackPolicyPixelMarginT::judgeSearched(PackerThreadT& thread, PackTaskT& task)
{
    const PackSolutionT& solution = thread.m_Solution;
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    const double margin = thread.m_Request.m_Margin;
    const double scale = thread.m_Request.m_Scale;
    const double achieved = marginInBox(solution, margin);
    if (task.m_FinishedAttempts == 1 && solution.m_PlacedArea > 0.0 && task.m_TotalIslandArea > 0.0)
    {
        // The margin that would have kept the wanted one in a layout as large as this one.
        data.m_FirstGuess = margin / std::sqrt(solution.m_PlacedArea / (scale * scale * task.m_TotalIslandArea));
    }
    bracket(data, margin, achieved);
    data.m_GaveUp = data.m_Stalls >= kStallsToGiveUp || data.m_AttemptsPastTimeLimit >= kAttemptsPastTimeLimit;
    judgeBest(thread, task, achieved);
    countAttempt(task);
}

void PackPolicyPixelMarginT::bracket(PackPolicyPixelMarginDataT& data, double margin, double achieved)
{
    const double wanted = params().m_PixelMarginUv;
    if (achieved < wanted && std::isfinite(data.m_ErrorBelow))
    {
        const double lowerAchieved = wanted - data.m_ErrorBelow;
        if (margin > data.m_Lower * kStallMarginStep && lowerAchieved > 0.0 && achieved > 0.0)
        {
            const double elasticity = std::log(achieved / lowerAchieved) / std::log(margin / data.m_Lower);
            data.m_Stalls = elasticity < kStallElasticity ? data.m_Stalls + 1 : 0;
        }
    }
    const bool kept = measures() ? data.m_LayoutKept : data.m_Kept;
    if (m_OutOfTime && !kept && achieved < wanted)
    {
        ++data.m_AttemptsPastTimeLimit;
    }
    double& closest = achieved > wanted ? data.m_Upper : data.m_Lower;
    double& error = achieved > wanted ? data.m_ErrorAbove : data.m_ErrorBelow;
    const double distance = std::abs(achieved - wanted);
    if (error > distance)
    {
        closest = margin;
        error = distance;
    }
}

void PackPolicyPixelMarginT::judgeBest(PackerThreadT& thread, PackTaskT& task, double achieved)
{
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    PackSolutionT& solution = thread.m_Solution;
    const double wanted = params().m_PixelMarginUv;
    const double distance = std::abs(achieved - wanted);
    // A layout whose islands come closer than the wanted margin is kept only until one that
    // keeps it turns up, however close to the wanted margin it came. Of those that keep it, the
    // denser wins: layouts packed at other scales or margins differ in more than their margin.
    const bool keeps = achieved >= wanted;
    const double placed = solution.m_PlacedArea;
    const double bestPlaced = task.m_BestSolution.m_PlacedArea;
    const bool better = keeps ? !data.m_Kept || placed > bestPlaced || (placed == bestPlaced && distance < data.m_ResultError)
                              : !data.m_Kept && distance < data.m_ResultError;
    if (better)
    {
        data.m_Kept = keeps;
        data.m_ResultError = distance;
        task.m_Request = thread.m_Request;
        task.m_BestSolution = std::move(solution);
    }
}

void PackPolicyPixelMarginT::countAttempt(PackTaskT& task)
{
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    data.m_Counted = data.m_Counted || task.m_FinishedAttempts > 1;
}

void PackPolicyPixelMarginT::judgeMeasured(PackerThreadT& thread, PackTaskT& task)
{
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    data.m_InFlight = false;
    const PackRequestT request = thread.m_Request;
    const double divisor = thread.m_Solution.m_Divisor;
    const double achieved = marginInBox(thread.m_Solution, request.m_Margin);
    const double wanted = params().m_PixelMarginUv;
    if (!data.m_Measured)
    {
        // The coarse layout stands in until a finer one keeps the margin; its margin brackets
        // nothing at the layout's scale.
        data.m_Measured = true;
        data.m_NextMargin = layoutMargin(task, request, divisor);
        judgeBest(thread, task, achieved);
        countAttempt(task);
        return;
    }
    bracket(data, request.m_Margin, achieved);
    data.m_LayoutKept = data.m_LayoutKept || achieved >= wanted;
    data.m_GaveUp = data.m_Stalls >= kStallsToGiveUp || data.m_AttemptsPastTimeLimit >= kMeasuredAttemptsPastTimeLimit;
    judgeBest(thread, task, achieved);
    countAttempt(task);
    data.m_NextMargin = steppedMargin(data);
}

double PackPolicyPixelMarginT::layoutMargin(PackTaskT& task, const PackRequestT& measured, double divisor)
{
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    const double toLayout = m_LayoutScale / measured.m_Scale;
    const double scaled = measured.m_Margin * toLayout;
    // The packer holds the measured request's variants: read, not built.
    const double rowArea = task.rasterArea(measured);
    const double marginLog = std::log(measured.m_Margin / data.m_RowAreaMargin);
    if (positive(data.m_RowArea) && positive(rowArea) && std::abs(marginLog) > kLeastElasticityStep)
    {
        data.m_RowAreaElasticity = std::clamp(std::log(rowArea / data.m_RowArea) / marginLog, 0.0, 1.0);
    }
    const double fill = rowArea / (divisor * divisor);
    const double target = params().m_PixelMarginUv * (1.0 + kAimAbove);
    const double elasticity = data.m_RowAreaElasticity;
    // The rows of the islands scaled up take the measured rows' area scaled alike, ...
    const double guess = marginFor(target, scaled, rowArea * toLayout * toLayout, fill, elasticity);
    if (!positive(guess))
    {
        return scaled;
    }
    // ... less what the finer rows round off: measured at that margin, the margin is set anew.
    double layoutRowArea = 0.0;
    try
    {
        layoutRowArea = task.rasterArea(PackRequestT{guess, m_LayoutScale});
    }
    catch (const InvalidIslandsErrorT&)
    {
        // The layout's pass meets the island that cannot be grown, and reports it.
        return guess;
    }
    const double margin = marginFor(target, guess, layoutRowArea, fill, elasticity);
    return positive(margin) ? margin : guess;
}

double PackPolicyPixelMarginT::steppedMargin(const PackPolicyPixelMarginDataT& data)
{
    const double wanted = params().m_PixelMarginUv;
    const double target = wanted * (1.0 + kAimAbove);
    const bool below = std::isfinite(data.m_ErrorBelow);
    const bool above = std::isfinite(data.m_ErrorAbove);
    double power = 1.0 - 0.5 * data.m_RowAreaElasticity;
    if (below && above)
    {
        const double low = data.m_Lower;
        const double high = data.m_Upper;
        const double lowAchieved = wanted - data.m_ErrorBelow;
        const double highAchieved = wanted + data.m_ErrorAbove;
        if (!(high > low) || !(lowAchieved > 0.0))
        {
            // A larger margin kept less: the layouts differ more than their margins do.
            return m_Generator.normalBetween(low, high, 0.0, 1.0);
        }
        if (highAchieved > lowAchieved)
        {
            power = std::log(highAchieved / lowAchieved) / std::log(high / low);
        }
        const double margin = low * std::pow(target / lowAchieved, 1.0 / power);
        const double keepOff = kBracketKeepOff * (high - low);
        return std::clamp(positive(margin) ? margin : 0.5 * (low + high), low + keepOff, high - keepOff);
    }
    const double from = below ? data.m_Lower : data.m_Upper;
    const double fromAchieved = below ? wanted - data.m_ErrorBelow : wanted + data.m_ErrorAbove;
    if (!(fromAchieved > 0.0))
    {
        return from * marginStep;
    }
    return from * std::pow(target / fromAchieved, 1.0 / power);
}

bool PackPolicyPixelMarginT::measuredTaskDone(const PackPolicyPixelMarginDataT& data) const
{
    if (data.m_GaveUp)
    {
        return true;
    }
    // Before the time is out, a layout that keeps the margin by more than the aim is stepped down.
    return data.m_LayoutKept && (m_OutOfTime || data.m_ErrorAbove <= kAimAbove * params().m_PixelMarginUv);
}

void PackPolicyPixelMarginT::assignMeasured(PackerThreadT& thread)
{
    PackTaskT* task = m_Run.takePendingTask([this](const PackTaskT& t) {
        const PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(t.m_Index));
        return !data.m_InFlight && !measuredTaskDone(data);
    });
    if (task == nullptr)
    {
        return;
    }
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task->m_Index));
    const double scale = data.m_Measured ? m_LayoutScale : m_Run.packInput().m_InitialRequest.m_Scale;
    thread.m_Request = PackRequestT{data.m_NextMargin, scale};
    data.m_InFlight = true;
    m_Run.assignTask(thread, *task);
}

bool PackPolicyPixelMarginT::searchEnded() const
{
    if (measures())
    {
        return std::all_of(m_Data.begin(), m_Data.end(), [this](const PackPolicyPixelMarginDataT& d) { return measuredTaskDone(d); });
    }
    const std::vector<std::unique_ptr<PackTaskT>>& tasks = m_Run.tasks();
    return std::all_of(tasks.begin(), tasks.end(),
                       [this](const std::unique_ptr<PackTaskT>& task) { return searchedTaskDone(*task); });
}

double PackPolicyPixelMarginT::nextMargin(PackTaskT& task)
{
    PackPolicyPixelMarginDataT& data = m_Data.at(static_cast<std::size_t>(task.m_Index));
    const bool below = std::isfinite(data.m_ErrorBelow);
    const bool above = std::isfinite(data.m_ErrorAbove);
    if (!below && !above)
    {
        // 1, 1, 1.2, 1/1.2, 1.44, 1/1.44, ... for 0, 1, 2, 3, 4, 5 assignments.
        const int exponent = task.m_Assignments / 2;
        const double factor = std::pow(marginStep, exponent);
        return task.m_Assignments % 2 == 1 ? task.m_Request.m_Margin / factor : task.m_Request.m_Margin * factor;
    }
    if (std::isfinite(data.m_FirstGuess))
    {
        const double guess = data.m_FirstGuess;
        data.m_FirstGuess = std::numeric_limits<double>::infinity();
        return guess;
    }
    if (below && above)
    {
        return m_Generator.normalBetween(data.m_Lower, data.m_Upper, 0.0, 1.0);
    }
    const double step = m_Generator.normalBetween(bracketStepLow, bracketStepHigh, 0.0, 1.0);
    return below ? data.m_Lower * step : data.m_Upper / step;
}

int PackPolicyPixelMarginT::finalStatus() const
{
    const bool everyTaskKept = std::all_of(m_Data.begin(), m_Data.end(), [](const PackPolicyPixelMarginDataT& d) { return d.m_Kept; });
    return everyTaskKept ? PackSolutionT::STATUS_DONE : PackSolutionT::STATUS_NO_SPACE;
}

void PackPolicyPixelMarginT::endRound()
{
    if (!searchEnded())
    {
        return;
    }
    for (const std::unique_ptr<PackTaskT>& task : m_Run.tasks())
    {
        m_Run.registerTaskResult(*task, task->m_BestSolution);
        onResultImproved();
    }
    if (params().m_HeuristicSearchTime >= 0 && finalStatus() == PackSolutionT::STATUS_DONE)
    {
        throw ChangePolicyExceptionT(std::make_shared<PackPolicyStdT>(m_Run, true));
    }
    m_Run.cancel();
}

} // namespace nelcore

#include "ZoomStream.h"

#include "Error.h"
#include "NaturalZoom.h"
#include "Orientation.h"
#include "Parallel.h"
#include "Processors.h"
#include "ZoomKernels.h"
#include "ZoomPlan.h"
#include "ZoomRows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace lumivane {

namespace {

void CheckOutput(const TImageSpan& output, TSize target)
{
    if (output.Width != target.Width || output.Height != target.Height || !output.Top)
        throw EError("出力先の画像の大きさが違います");
}

// A feed run on a thread of its own: the decoder's thread copies the rows
// into batches, and the worker feeds each batch once it is handed over,
// computing products and every output row they complete while the decoder
// goes on; two batches take turns. The feed belongs to the worker; the
// batch being filled to the decoder; the handing over to the lock.
class TFeedWorker {
public:
    // Throws std::system_error when the system has no thread to spare.
    TFeedWorker(TFeed& feed, std::size_t rowBytes, int batchRows)
        : FFeed(feed)
        , FRowBytes(rowBytes)
        , FBatchRows(batchRows)
    {
        for (auto& batch : FBatches) {
            batch.Bytes.resize(static_cast<std::size_t>(FBatchRows) * FRowBytes);
            batch.Rows.resize(FBatchRows);
        }
        // On a core of its own, as the band threads are: started beside the
        // decoder's thread it may share that core for as long as both run.
        FThread = TThreadPlacer().Start([this] { Work(); });
    }

    ~TFeedWorker()
    {
        {
            std::lock_guard lock(FLock);
            FStop = true;
        }
        FChanged.notify_all();
        FThread.join();
    }

    TFeedWorker(const TFeedWorker&) = delete;
    TFeedWorker& operator=(const TFeedWorker&) = delete;

    // The decoder's side: row y joins the batch being filled.
    void Row(int y, const std::uint8_t* bgr)
    {
        if (FFailed.load(std::memory_order_acquire)) {
            std::lock_guard lock(FLock);
            std::rethrow_exception(FError);
        }
        TBatch& batch = FBatches[FFilling];
        std::memcpy(
            batch.Bytes.data() + static_cast<std::size_t>(batch.Count) * FRowBytes, bgr, FRowBytes);
        batch.Rows[batch.Count++] = y;
        if (batch.Count == FBatchRows)
            Hand();
    }

    // The decoder's side: hands over what is left and waits until the
    // worker has fed it; throws what the feed threw.
    void Finish()
    {
        if (FBatches[FFilling].Count > 0)
            Hand();
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return !FQueued && !FBusy; });
        if (FError)
            std::rethrow_exception(FError);
    }

private:
    struct TBatch {
        std::vector<std::uint8_t> Bytes;
        std::vector<int> Rows;
        int Count = 0;
    };

    // The filled batch goes to the worker once it is idle, which also frees
    // the other batch for filling.
    void Hand()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return !FQueued && !FBusy; });
        if (FError)
            std::rethrow_exception(FError);
        FHanded = FFilling;
        FQueued = true;
        FFilling ^= 1;
        FBatches[FFilling].Count = 0;
        FChanged.notify_all();
    }

    void Work()
    {
        std::unique_lock lock(FLock);
        for (;;) {
            FChanged.wait(lock, [this] { return FStop || FQueued; });
            if (FStop)
                return;
            FQueued = false;
            FBusy = true;
            const bool failed = FError != nullptr;
            const TBatch& batch = FBatches[FHanded];
            lock.unlock();
            std::exception_ptr error;
            if (!failed) {
                try {
                    for (int k = 0; k < batch.Count; ++k)
                        FFeed.Row(batch.Rows[k],
                            batch.Bytes.data() + static_cast<std::size_t>(k) * FRowBytes);
                } catch (...) {
                    error = std::current_exception();
                }
            }
            lock.lock();
            if (error) {
                FError = error;
                FFailed.store(true, std::memory_order_release);
            }
            FBusy = false;
            FChanged.notify_all();
        }
    }

    TFeed& FFeed; // touched only by the worker
    const std::size_t FRowBytes;
    const int FBatchRows;
    TBatch FBatches[2];
    int FFilling = 0; // the batch the decoder fills; only the decoder writes it
    int FHanded = 0; // the batch the worker takes next
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FQueued = false;
    bool FBusy = false;
    bool FStop = false;
    std::exception_ptr FError;
    std::atomic<bool> FFailed { false };
    std::thread FThread; // last: it starts once everything above is made
};

int ThreadCount(int threads)
{
    return threads > 0 ? threads : UsableCores();
}

} // namespace

// The plan of the upright picture, reading the rows as the map delivers them.
TPlan PlanFor(const TRowMap& map, TSize target)
{
    const TSize upright = UprightOf(map);
    return MakePlan(upright.Width, upright.Height, target.Width, target.Height,
        !map.Transposes && map.PixelsReversed);
}

// With one thread the rows are resampled inline as they arrive.
struct TZoomStream::TState {
    TState(const TRowMap& map, TSize target, const TOutputFor& outputFor, int threads)
        : Plan(PlanFor(map, target))
        , Kernels(ChooseKernels(Plan))
        , Lines(LinesFor(map, Plan))
        , Output(outputFor(target))
        , Gate(Plan, map, WholeOutput(Plan, map))
        , Feed(MakeFeed(Plan, Kernels, Lines, Output, map, WholeOutput(Plan, map)))
    {
        CheckOutput(Output, target);
        if (ThreadCount(threads) < 2)
            return;
        const std::size_t rowBytes = static_cast<std::size_t>(map.StoredWidth) * 3;
        // Small enough that the last batch, resampled after the decoder has
        // finished, is a small part of the work (and that two of them stay
        // near a megabyte); large enough that handing over costs nothing.
        const int batchRows = std::min(std::clamp(map.StoredHeight / 32, 4, 64),
            std::max(1, static_cast<int>((1 << 20) / rowBytes)));
        try {
            Worker.emplace(*Feed, rowBytes, batchRows);
        } catch (const std::system_error&) {
            // No thread to be had: the rows are resampled inline as they
            // arrive, as with one thread.
        }
    }

    void Row(int y, const std::uint8_t* bgr)
    {
        if (!Gate.Admit(y))
            return;
        if (Worker)
            Worker->Row(y, bgr);
        else
            Feed->Row(y, bgr);
    }

    void Finish()
    {
        if (Worker) {
            Worker->Finish();
            Worker.reset();
        }
        Gate.Finish();
    }

    const TPlan Plan;
    const TKernels Kernels;
    const TPlan Lines;
    const TImageSpan Output;
    TRowGate Gate; // the decoder's
    const std::unique_ptr<TFeed> Feed; // the worker's, or the decoder's without one
    std::optional<TFeedWorker> Worker;
};

TZoomStream::TZoomStream(TTargetFor targetFor, TOutputFor outputFor, int threads)
    : FTargetFor(std::move(targetFor))
    , FOutputFor(std::move(outputFor))
    , FThreads(threads)
{
}

TZoomStream::~TZoomStream() = default;

void TZoomStream::Begin(int width, int height)
{
    Begin(width, height, TOrientation::Upright);
}

void TZoomStream::Begin(int width, int height, TOrientation orientation)
{
    if (FState)
        throw EError(KOutOfOrder);
    const TRowMap map = RowMapFor(orientation, width, height);
    const TSize upright = UprightOf(map);
    const TSize target = FTargetFor(upright.Width, upright.Height);
    FState = std::make_unique<TState>(map, target, FOutputFor, FThreads);
}

void TZoomStream::Row(int y, const std::uint8_t* bgr)
{
    if (!FState)
        throw EError(KOutOfOrder);
    FState->Row(y, bgr);
}

bool TZoomStream::Wants(int y) const
{
    return !FState || FState->Gate.Wants(y);
}

void TZoomStream::Finish()
{
    if (!FState)
        throw EError(KOutOfOrder);
    const std::unique_ptr<TState> state = std::move(FState);
    state->Finish();
}

// What every band shares: the plans, the kernels and the caller's output,
// whose pixels the bands write side by side (no two bands write one pixel).
// The output is asked for when the bands are made, once.
struct TZoomBands::TShared {
    TShared(const TRowMap& map, TSize target, TZoomStream::TOutputFor outputFor)
        : Map(map)
        , Target(target)
        , Plan(PlanFor(map, target))
        , Kernels(ChooseKernels(Plan))
        , Lines(LinesFor(map, Plan))
        , OutputFor(std::move(outputFor))
    {
    }
    const TRowMap Map;
    const TSize Target;
    const TPlan Plan;
    const TKernels Kernels;
    const TPlan Lines;
    const TZoomStream::TOutputFor OutputFor;
    std::optional<TImageSpan> Output;
};

// A band's gate and feed both belong to its decoder's thread.
struct TZoomBand::TState {
    TState(const TZoomBands::TShared& shared, TOutputPart part)
        : Shared(shared)
        , Gate(shared.Plan, shared.Map, part)
        , Feed(
              MakeFeed(shared.Plan, shared.Kernels, shared.Lines, *shared.Output, shared.Map, part))
    {
    }
    const TZoomBands::TShared& Shared;
    TRowGate Gate;
    const std::unique_ptr<TFeed> Feed;
};

TZoomBands::TZoomBands(int storedWidth, int storedHeight, TOrientation orientation, TSize target,
    TZoomStream::TOutputFor outputFor)
    : FShared(std::make_unique<TShared>(
        RowMapFor(orientation, storedWidth, storedHeight), target, std::move(outputFor)))
{
}

TZoomBands::~TZoomBands() = default;

// Each output row (or group of output columns, where stored rows become
// columns) goes to the band whose stored rows hold the line its first pixel
// maps onto; the lines only move one way along the output, so each band's
// part is a run.
std::vector<TOutputPart> TZoomBands::Parts(const std::vector<int>& starts) const
{
    const TPlan& plan = FShared->Plan;
    const TRowMap& map = FShared->Map;
    const int units = map.Transposes ? plan.Groups : plan.Height;
    auto bandOf = [&](int unit) {
        // The base sample (tap 1) is the mapped point's line itself.
        const int line = map.Transposes
            ? plan.ColumnOffset[(static_cast<std::size_t>(unit) * Taps + 1) * Lanes] / 3
            : plan.Samples(unit)[1];
        const int stored = map.StoredRow(line);
        return static_cast<int>(
            std::upper_bound(starts.begin(), starts.end(), stored) - starts.begin());
    };
    std::vector<TOutputPart> parts;
    for (int unit = 0; unit < units; ++unit) {
        const int band = bandOf(unit);
        if (unit > 0 && band == bandOf(unit - 1))
            parts.back().Last = unit + 1;
        else
            parts.push_back({ unit, unit + 1 });
    }
    // In the order of their stored rows, as their decoders go.
    if (map.LinesReversed)
        std::reverse(parts.begin(), parts.end());
    return parts;
}

std::size_t TZoomBands::Count(const std::vector<int>& starts) const
{
    return Parts(starts).size();
}

std::vector<TZoomBand> TZoomBands::Bands(const std::vector<int>& starts)
{
    const std::vector<TOutputPart> parts = Parts(starts);
    if (!FShared->Output) {
        const TImageSpan output = FShared->OutputFor(FShared->Target);
        CheckOutput(output, FShared->Target);
        FShared->Output = output;
    }
    std::vector<TZoomBand> bands;
    bands.reserve(parts.size());
    for (const TOutputPart part : parts)
        bands.push_back(TZoomBand(std::make_unique<TZoomBand::TState>(*FShared, part)));
    return bands;
}

TZoomBand::TZoomBand(std::unique_ptr<TState> state)
    : FState(std::move(state))
{
}

TZoomBand::TZoomBand(TZoomBand&&) noexcept = default;
TZoomBand::~TZoomBand() = default;

int TZoomBand::FirstSourceRow() const
{
    return FState->Gate.FirstRow();
}

int TZoomBand::LastSourceRow() const
{
    return FState->Gate.LastRow();
}

void TZoomBand::Begin(int width, int height)
{
    const TRowMap& map = FState->Shared.Map;
    if (width != map.StoredWidth || height != map.StoredHeight)
        throw EError(KOutOfOrder);
}

void TZoomBand::Row(int y, const std::uint8_t* bgr)
{
    if (FState->Gate.Admit(y))
        FState->Feed->Row(y, bgr);
}

bool TZoomBand::Wants(int y) const
{
    return FState->Gate.Wants(y);
}

void TZoomBand::Finish()
{
    FState->Gate.Finish();
}

} // namespace lumivane

#include "ZoomStream.h"

#include "Error.h"
#include "NaturalZoom.h"
#include "Parallel.h"
#include "Processors.h"
#include "ZoomKernels.h"
#include "ZoomPlan.h"
#include "ZoomRows.h"

#include <algorithm>
#include <atomic>
#include <cassert>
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
    TFeedWorker(TRowFeed& feed, std::size_t rowBytes, int batchRows)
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

    TRowFeed& FFeed; // touched only by the worker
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

// With one thread the rows are resampled inline as they arrive.
struct TZoomStream::TState {
    TState(
        int sourceWidth, int sourceHeight, TSize target, const TOutputFor& outputFor, int threads)
        : Plan(MakePlan(sourceWidth, sourceHeight, target.Width, target.Height))
        , Kernels(ChooseKernels(Plan))
        , Output(outputFor(target))
        , Gate(Plan, 0, Plan.Height)
        , Feed(Plan, Kernels, Output, 0, Plan.Height)
    {
        CheckOutput(Output, target);
        if (ThreadCount(threads) < 2)
            return;
        const std::size_t rowBytes = static_cast<std::size_t>(sourceWidth) * 3;
        // Small enough that the last batch, resampled after the decoder has
        // finished, is a small part of the work (and that two of them stay
        // near a megabyte); large enough that handing over costs nothing.
        const int batchRows = std::min(std::clamp(sourceHeight / 32, 4, 64),
            std::max(1, static_cast<int>((1 << 20) / rowBytes)));
        try {
            Worker.emplace(Feed, rowBytes, batchRows);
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
            Feed.Row(y, bgr);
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
    const TImageSpan Output;
    TRowGate Gate; // the decoder's
    TRowFeed Feed; // the worker's, or the decoder's without one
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
    if (FState)
        throw EError(KOutOfOrder);
    const TSize target = FTargetFor(width, height);
    FState = std::make_unique<TState>(width, height, target, FOutputFor, FThreads);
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

// What every band shares: the plan, the kernels and the caller's output,
// whose rows the bands write side by side (no two bands write one row).
struct TZoomBands::TShared {
    TShared(
        int sourceWidth, int sourceHeight, TSize target, const TZoomStream::TOutputFor& outputFor)
        : Plan(MakePlan(sourceWidth, sourceHeight, target.Width, target.Height))
        , Kernels(ChooseKernels(Plan))
        , Output(outputFor(target))
    {
        CheckOutput(Output, target);
    }
    const TPlan Plan;
    const TKernels Kernels;
    const TImageSpan Output;
};

// A band's gate and feed both belong to its decoder's thread.
struct TZoomBand::TState {
    TState(const TZoomBands::TShared& shared, int firstOutput, int lastOutput)
        : Shared(shared)
        , Gate(shared.Plan, firstOutput, lastOutput)
        , Feed(shared.Plan, shared.Kernels, shared.Output, firstOutput, lastOutput)
    {
    }
    const TZoomBands::TShared& Shared;
    TRowGate Gate;
    TRowFeed Feed;
};

TZoomBands::TZoomBands(
    int sourceWidth, int sourceHeight, TSize target, const TZoomStream::TOutputFor& outputFor)
    : FShared(std::make_unique<TShared>(sourceWidth, sourceHeight, target, outputFor))
{
}

TZoomBands::~TZoomBands() = default;

TZoomBand TZoomBands::Band(int firstOutput, int lastOutput) const
{
    assert(firstOutput >= 0 && firstOutput < lastOutput && lastOutput <= FShared->Plan.Height);
    return TZoomBand(std::make_unique<TZoomBand::TState>(*FShared, firstOutput, lastOutput));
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
    const TPlan& plan = FState->Shared.Plan;
    if (width != plan.SourceWidth || height != plan.SourceHeight)
        throw EError(KOutOfOrder);
}

void TZoomBand::Row(int y, const std::uint8_t* bgr)
{
    if (FState->Gate.Admit(y))
        FState->Feed.Row(y, bgr);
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

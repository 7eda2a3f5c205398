/*
 * Hands out the slices of a picture to decoders through atomics, without a lock. An owner entry
 * changes once, from -1 to a decoder's number, and is not given back, so a claimed slice has one
 * decoder for good. For each run a decoder calls Started, then Reached as rows come out, then
 * Stopped; Speed turns these records into rows per tick, and Steal weighs the speeds to choose
 * where an idle decoder joins in.
 */
#include "JpegSlices.h"

#include <algorithm>

namespace lumivane {

TSliceClaims::TSliceClaims(
    std::vector<int> firsts, std::vector<int> leads, int height, int decoders)
    : FFirsts(std::move(firsts))
    , FLeads(std::move(leads))
    , FHeight(height)
    , FOwners(std::make_unique<std::atomic<int>[]>(FFirsts.size()))
    , FDecoders(std::make_unique<TDecoder[]>(static_cast<std::size_t>(decoders)))
{
    // Slices without a lead of their own count as having none, so Steal can index FLeads by any
    // slice.
    FLeads.resize(FFirsts.size(), 0);
    for (std::size_t k = 0; k < FFirsts.size(); ++k)
        FOwners[k].store(-1, std::memory_order_relaxed);
}

int TSliceClaims::First(int slice) const
{
    // The height past the last slice lets Steal take First(end) as the bottom of a run that
    // reaches the picture's end.
    return slice < Slices() ? FFirsts[static_cast<std::size_t>(slice)] : FHeight;
}

bool TSliceClaims::Claim(int slice, int decoder)
{
    // The exchange succeeds only while the entry is still -1, so of several decoders after one
    // slice exactly one gets true.
    int nobody = -1;
    return FOwners[static_cast<std::size_t>(slice)].compare_exchange_strong(
        nobody, decoder, std::memory_order_acq_rel);
}

void TSliceClaims::Reached(int decoder, int row)
{
    FDecoders[static_cast<std::size_t>(decoder)].Row.store(row, std::memory_order_relaxed);
}

void TSliceClaims::Started(int decoder, int from, TClock::time_point since)
{
    TDecoder& d = FDecoders[static_cast<std::size_t>(decoder)];
    d.Row.store(from, std::memory_order_relaxed);
    d.Since.store(since.time_since_epoch().count(), std::memory_order_relaxed);
    // Stored last, with release: a Speed call on another thread that sees this run's From also
    // sees its Row and Since.
    d.From.store(from, std::memory_order_release);
}

void TSliceClaims::Stopped(int decoder, TClock::time_point now)
{
    TDecoder& d = FDecoders[static_cast<std::size_t>(decoder)];
    // Taking From out closes the run, so a second call finds -1 and adds nothing to the totals.
    const int from = d.From.exchange(-1, std::memory_order_acq_rel);
    if (from < 0)
        return;
    d.DoneRows.fetch_add(d.Row.load(std::memory_order_relaxed) - from, std::memory_order_relaxed);
    d.DoneTicks.fetch_add(now.time_since_epoch().count() - d.Since.load(std::memory_order_relaxed),
        std::memory_order_relaxed);
}

double TSliceClaims::Speed(int decoder, TClock::time_point now) const
{
    const TDecoder& d = FDecoders[static_cast<std::size_t>(decoder)];
    auto rows = static_cast<double>(d.DoneRows.load(std::memory_order_relaxed));
    auto ticks = static_cast<double>(d.DoneTicks.load(std::memory_order_relaxed));
    if (const int from = d.From.load(std::memory_order_acquire); from >= 0) {
        rows += d.Row.load(std::memory_order_relaxed) - from;
        ticks += static_cast<double>(
            now.time_since_epoch().count() - d.Since.load(std::memory_order_relaxed));
    }
    // At least one row is counted, because 0 means unknown to Steal: a decoder 40 ticks into its
    // first run with no row yet has speed 1/40, slow but known.
    return ticks > 0 ? std::max(rows, 1.0) / ticks : 0;
}

int TSliceClaims::Steal(int decoder, TClock::time_point now)
{
    const double own = Speed(decoder, now);
    const int slices = Slices();
    for (;;) {
        int best = -1;
        double latest = 0;
        // Each run [first, end) of slices nobody has follows a slice whose
        // decoder comes down to it.
        for (int first = 1; first < slices;) {
            if (FOwners[static_cast<std::size_t>(first)].load(std::memory_order_acquire) >= 0) {
                ++first;
                continue;
            }
            int end = first + 1;
            while (end < slices
                && FOwners[static_cast<std::size_t>(end)].load(std::memory_order_acquire) < 0)
                ++end;
            const int owner
                = FOwners[static_cast<std::size_t>(first - 1)].load(std::memory_order_acquire);
            if (owner >= 0 && owner != decoder) {
                // Unknown speeds are taken to be the other's, or equal.
                double theirs = Speed(owner, now);
                double ours = own;
                if (theirs <= 0)
                    theirs = ours;
                if (ours <= 0)
                    ours = theirs;
                if (ours <= 0)
                    ours = theirs = 1;
                // The owner may not have come down to slice first - 1 yet; the estimate then
                // starts at that slice's first row.
                const int at = std::max(
                    FDecoders[static_cast<std::size_t>(owner)].Row.load(std::memory_order_relaxed),
                    First(first - 1));
                const int bottom = First(end);
                const double alone = (bottom - at) / theirs;
                double soonest = alone;
                int pick = -1;
                for (int s = first; s < end; ++s) {
                    // The pair finishes when the slower part does. With both speeds 1, leads of
                    // 10, the owner at row 100, slices starting at 200 and 300 and the bottom at
                    // 400, alone is 300, a start at 200 gives max(100, 210) = 210 and one at 300
                    // gives max(200, 110) = 200, so 300 is picked.
                    const double both = std::max((First(s) - at) / theirs,
                        (FLeads[static_cast<std::size_t>(s)] + bottom - First(s)) / ours);
                    if (both < soonest) {
                        soonest = both;
                        pick = s;
                    }
                }
                // Among the runs that a start would shorten, the one that would end last holds up
                // the picture, so it gets the help.
                if (pick >= 0 && alone > latest) {
                    latest = alone;
                    best = pick;
                }
            }
            first = end;
        }
        if (best < 0)
            return -1;
        // A failed claim means another decoder took the slice meanwhile, so the runs are measured
        // afresh; each such round leaves fewer free slices, which ends the loop.
        if (Claim(best, decoder))
            return best;
    }
}

} // namespace lumivane

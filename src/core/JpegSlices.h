#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace lumivane {

// Which decoder decodes which slice of a picture whose bands start at restart
// intervals: the slices are runs of stored rows, in order, slice k from row
// First(k) on. Every decoder starts at a slice of its own and goes on into the
// next while nobody has it (Claim), so that it decodes a run of slices as one
// band. A decoder whose next slice another has, or that has reached the
// bottom, starts again where that helps most (Steal): in the run of slices
// nobody has yet whose decoder coming down to it would finish last, at the
// slice from which the two finish together, by the speeds both have shown so
// far and the rows a start there decodes before its first (its lead). The
// cores of a shared machine run one decoder at speeds up to 1.6 times apart,
// so bands cut equal finish several milliseconds apart; these finish within
// about a slice of each other.
class TSliceClaims {
public:
    using TClock = std::chrono::steady_clock;

    // firsts: the slices' first rows, ascending, of a picture of `height`
    // rows; leads[k]: the rows a decoder that starts at slice k decodes before
    // First(k) (context rows, and its setup reckoned in rows).
    TSliceClaims(std::vector<int> firsts, std::vector<int> leads, int height, int decoders);

    int Slices() const { return static_cast<int>(FFirsts.size()); }
    // Slice k's first row; the height for k = Slices().
    int First(int slice) const;

    // Takes `slice` for `decoder` unless another decoder has it.
    bool Claim(int slice, int decoder);

    // The decoder starts a run at `since`, whose first row is `from`, and
    // has delivered `row` (its speed counts from its runs' starts, so that a
    // decoder slow to start, or to deliver its first row, is seen as slow).
    void Started(int decoder, int from, TClock::time_point since);
    void Reached(int decoder, int row);
    // The decoder's run has ended at `now`.
    void Stopped(int decoder, TClock::time_point now);

    // A slice for `decoder`, whose run has ended, to start at, claimed for
    // it; -1 when no start there would end the picture sooner.
    int Steal(int decoder, TClock::time_point now);

private:
    struct TDecoder {
        std::atomic<int> Row { -1 };
        std::atomic<int> From { -1 };
        std::atomic<long long> Since { 0 }; // TClock ticks
        std::atomic<long long> DoneRows { 0 }; // rows of the runs that ended
        std::atomic<long long> DoneTicks { 0 }; // and their time
    };
    // Rows a decoder delivers per tick, as far as it has shown (at least one
    // row in the time its run has taken); 0 before it started.
    double Speed(int decoder, TClock::time_point now) const;

    std::vector<int> FFirsts;
    std::vector<int> FLeads;
    int FHeight;
    std::unique_ptr<std::atomic<int>[]> FOwners; // -1: nobody's yet
    std::unique_ptr<TDecoder[]> FDecoders;
};

} // namespace lumivane

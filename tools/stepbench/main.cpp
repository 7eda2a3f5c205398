// lumivane-step-bench: what a step through a folder and the reading of a
// folder cost with the frame's own folder list, under Windows or Wine (the
// list is Win32's). scripts/bench runs it; every figure is a median over
// interleaved runs, with the spread of the runs.
//
//   lumivane-step-bench steps RUNS SMALL LARGE
//       a step in the middle of the folder SMALL and near the start, in the
//       middle and near the end of LARGE, each run taking every case in turn:
//       the whole step as the frame takes it (look-up, select, full path, and
//       the picture checked, loaded and fitted to 240, as ShowPicture does;
//       the folders' files are pictures), and the look-up, select and path
//       alone; the per-run ratios to SMALL, and the linear look-up of before
//   lumivane-step-bench read RUNS FOLDER
//       where the reading of FOLDER goes: the enumeration alone, the sort
//       alone (with its count of comparisons), and the whole list read

#include "FileListBox.h"
#include "Path.h"

#include "ByteReader.h"
#include "Picture.h"
#include "Stepping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>
#include <windows.h>

namespace {

using namespace lumivane;
using namespace lumivane::win32;

double NowMicroseconds()
{
    static const double frequency = [] {
        LARGE_INTEGER f;
        ::QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1e6 / frequency;
}

// Median, quartiles and extremes of a sample, as "median (q1-q3, min-max)".
std::string Spread(std::vector<double> values, const char* format = "%.2f")
{
    std::sort(values.begin(), values.end());
    const auto at = [&](double fraction) {
        return values[static_cast<std::size_t>(std::lround(fraction * double(values.size() - 1)))];
    };
    char text[160];
    char pattern[80];
    std::snprintf(
        pattern, sizeof pattern, "%s (%s-%s, %s-%s)", format, format, format, format, format);
    std::snprintf(
        text, sizeof text, pattern, at(0.5), at(0.25), at(0.75), values.front(), values.back());
    return text;
}

class TNoRandom final : public TRandomSource {
public:
    int Below(int) override { return 0; }
};

// The folder list with the look-up a step made before: the first equal
// entry, searched from the start.
class TLinearLookup final : public TFolderList {
public:
    explicit TLinearLookup(TFileListBox& list)
        : FList(list)
    {
    }
    int Count() const override { return FList.Count(); }
    int IndexOf(std::wstring_view name) const override
    {
        for (int i = 0; i < FList.Count(); ++i)
            if (SameText(FList.Item(i), name))
                return i;
        return -1;
    }
    void Reread() override { FList.Reread(); }

private:
    TFileListBox& FList;
};

// Microseconds per step over `steps` steps from the entry at `position`,
// forth and back, so each step starts where the case began.
double TimeSteps(TFileListBox& list, TFolderList& lookup, int position, int steps, bool show = true)
{
    TNoRandom random;
    std::wstring picture = JoinPath(list.Directory(), list.Item(position));
    const double start = NowMicroseconds();
    for (int i = 0; i < steps; ++i) {
        const std::optional<int> index
            = StepIndex(lookup, ExtractFileName(picture), i % 2 == 0 ? +1 : -1, false, random);
        if (!index) {
            std::fprintf(stderr, "no step from %ls\n", picture.c_str());
            std::exit(1);
        }
        list.SetItemIndex(*index);
        picture = list.FileName();
        // What ShowPicture does with the new picture: the check, the load, the
        // fit into the 240 square and the resampling.
        if (show) {
            if (!IsDiskFile(picture)) {
                std::fprintf(stderr, "%ls is not there\n", picture.c_str());
                std::exit(1);
            }
            LoadZoomedToSquare(picture, 240);
        }
    }
    return (NowMicroseconds() - start) / steps;
}

int Steps(int runs, const std::wstring& small, const std::wstring& large)
{
    TFileListBox smallList(nullptr, L"small");
    smallList.SetDirectory(small);
    TFileListBox largeList(nullptr, L"large");
    largeList.SetDirectory(large);
    const int n = largeList.Count();
    struct TCase {
        const char* Name;
        TFileListBox* List;
        int Position;
        bool Show;
        std::vector<double> Times;
    };
    std::vector<TCase> cases = {
        { "10-file folder, middle", &smallList, smallList.Count() / 2, true, {} },
        { "large folder, near the start", &largeList, 1, true, {} },
        { "large folder, middle", &largeList, n / 2, true, {} },
        { "large folder, near the end", &largeList, n - 2, true, {} },
        { "10-file folder, middle", &smallList, smallList.Count() / 2, false, {} },
        { "large folder, near the start", &largeList, 1, false, {} },
        { "large folder, middle", &largeList, n / 2, false, {} },
        { "large folder, near the end", &largeList, n - 2, false, {} },
    };
    constexpr int StepsPerSample = 400;
    constexpr int StepsShown = 40;
    for (int run = 0; run < runs; ++run)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            TCase& c = cases[(k + static_cast<std::size_t>(run)) % cases.size()];
            c.Times.push_back(TimeSteps(
                *c.List, *c.List, c.Position, c.Show ? StepsShown : StepsPerSample, c.Show));
        }
    std::printf("a step, %d interleaved runs of %d steps each (%d with the picture shown);\n"
                "microseconds per step, median (quartiles, extremes); the ratio to the 10-file\n"
                "folder taken within each run\n",
        runs, StepsPerSample, StepsShown);
    for (std::size_t group = 0; group < cases.size(); group += 4) {
        std::printf("%-30s %-38s %s\n",
            cases[group].Show ? "the whole step, picture shown" : "look-up, select, path",
            "us per step", "ratio");
        for (std::size_t k = group; k < group + 4; ++k) {
            const TCase& c = cases[k];
            std::vector<double> ratios;
            for (std::size_t run = 0; run < c.Times.size(); ++run)
                ratios.push_back(c.Times[run] / cases[group].Times[run]);
            std::printf("  %-28s %-38s %s\n", c.Name, Spread(c.Times).c_str(),
                Spread(ratios, "%.3f").c_str());
        }
    }
    // The look-up a step made before, at the two ends, for the record.
    TLinearLookup linear(largeList);
    std::vector<double> start, end;
    for (int run = 0; run < std::min(runs, 5); ++run) {
        start.push_back(TimeSteps(largeList, linear, 1, 4, false));
        end.push_back(TimeSteps(largeList, linear, n - 2, 4, false));
    }
    std::printf("look-up, select, path with the linear look-up of before (%d files): near the "
                "start %s us,\n"
                "near the end %s us\n",
        n, Spread(start).c_str(), Spread(end).c_str());
    return 0;
}

int Read(int runs, const std::wstring& folder)
{
    std::vector<double> enumerate, sort, whole;
    long long comparisons = 0;
    int count = 0;
    for (int run = 0; run < runs; ++run) {
        // The enumeration alone, as ReadFolderEntries makes it.
        double t0 = NowMicroseconds();
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileExW(JoinPath(folder, L"*.*").c_str(), FindExInfoBasic,
            &found, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE)
            return 1;
        do
            if (!(found.dwFileAttributes
                    & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM
                        | 0x8)))
                names.emplace_back(found.cFileName);
        while (::FindNextFileW(search, &found));
        ::FindClose(search);
        enumerate.push_back((NowMicroseconds() - t0) / 1000);
        // The sort alone, of the names in the order the system gave them.
        comparisons = 0;
        t0 = NowMicroseconds();
        std::stable_sort(
            names.begin(), names.end(), [&](const std::wstring& left, const std::wstring& right) {
                ++comparisons;
                return CompareText(left, right) < 0;
            });
        sort.push_back((NowMicroseconds() - t0) / 1000);
        count = static_cast<int>(names.size());
        // The whole list, read as the frame reads it.
        t0 = NowMicroseconds();
        TFileListBox list(nullptr, L"list");
        list.SetDirectory(folder);
        whole.push_back((NowMicroseconds() - t0) / 1000);
        ::SetCurrentDirectoryW(L"C:\\");
    }
    std::printf(
        "reading a folder of %d files, %d runs; milliseconds, median (quartiles, extremes)\n",
        count, runs);
    std::printf(
        "  enumeration (FindFirstFileExW/FindNextFileW): %s\n", Spread(enumerate, "%.1f").c_str());
    std::printf("  sort (stable_sort by CompareStringEx, %lld comparisons): %s\n", comparisons,
        Spread(sort, "%.1f").c_str());
    std::printf("  the whole folder list (both, and the current directory): %s\n",
        Spread(whole, "%.1f").c_str());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::vector<std::wstring> arguments(argv + 1, argv + argc);
    if (arguments.size() == 4 && arguments[0] == L"steps")
        return Steps(std::stoi(arguments[1]), arguments[2], arguments[3]);
    if (arguments.size() == 3 && arguments[0] == L"read")
        return Read(std::stoi(arguments[1]), arguments[2]);
    std::fputs("usage: lumivane-step-bench steps RUNS SMALL LARGE\n"
               "       lumivane-step-bench read RUNS FOLDER\n",
        stderr);
    return 2;
}

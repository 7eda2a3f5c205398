#include "JpegBandStart.h"

#include "JpegEncoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lumivane {
namespace {

using namespace lumivane::test;

std::vector<std::uint8_t> Drained(TByteReader& reader)
{
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[977]; // reads that end anywhere
    while (const std::size_t got = reader.Read(chunk, sizeof chunk))
        bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

// A band's reader as one pass from the top over the data makes it: the
// file's headers, then the data past `interval` markers found in order.
std::optional<std::vector<std::uint8_t>> FromTheTop(
    const std::vector<std::uint8_t>& file, long long interval, int rows)
{
    TSpanReader reader(file);
    std::optional<TScanHead> head = ReadScanHead(reader);
    if (!head)
        return std::nullopt;
    const int height = head->Bytes[head->HeightAt] << 8 | head->Bytes[head->HeightAt + 1];
    std::vector<std::uint8_t> bytes = WithFrameHeight(*head, height - rows);
    TRestartData data(std::move(head->After), std::make_unique<TSpanReader>(reader));
    if (!data.Skip(interval))
        return std::nullopt;
    const std::vector<std::uint8_t> rest = Drained(data);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

// Where a marker's bytes stand in the scan: fill bytes before some, a
// marker out of place, codes that look like markers after stuffed bytes.
std::vector<std::uint8_t> Meddled(std::vector<std::uint8_t> file, const std::string& how)
{
    std::vector<std::size_t> markers;
    for (std::size_t at = 0; at + 1 < file.size(); ++at)
        if (file[at] == 0xFF && file[at + 1] >= 0xD0 && file[at + 1] <= 0xD7)
            markers.push_back(at);
    const auto at = [&](std::size_t k) {
        return file.begin() + static_cast<std::ptrdiff_t>(markers[k % markers.size()]);
    };
    if (how == "fill")
        for (std::size_t k = markers.size(); k-- > 0;)
            file.insert(at(k), k % 3, 0xFF);
    else if (how == "missing")
        file.erase(at(markers.size() / 2), at(markers.size() / 2) + 2);
    else if (how == "doubled")
        file.insert(at(markers.size() / 3), { 0xFF, file[markers[markers.size() / 3] + 1] });
    else if (how == "out of order")
        std::swap(file[markers[5] + 1], file[markers[6] + 1]);
    else if (how == "foreign")
        file[markers[markers.size() * 2 / 3] + 1] = 0xD9;
    else if (how == "cut")
        file.resize(markers[markers.size() * 3 / 4] + 1); // amid the marker
    else if (how == "stuffed codes") {
        // 0xFF 0x00 then a restart code, 0xFF 0xFF 0x00: data bytes, no marker.
        std::mt19937 random(3);
        for (std::size_t k = 0; k < markers.size(); k += 4) {
            const std::uint8_t bytes[] = { 0xFF, 0x00, 0xD0, 0xFF, 0xFF, 0x00, 0xD3 };
            file.insert(at(k) - 1 - static_cast<std::ptrdiff_t>(random() % 8), std::begin(bytes),
                std::end(bytes));
        }
    }
    return file;
}

// Every band's reader, however the data is cut into pieces and however many
// bands ask at once, holds the bytes one pass from the top gives, and none
// where that pass finds the markers above the interval out of order.
TEST(RestartIndex, ReadersAreThoseOfOnePassFromTheTop)
{
    const std::vector<std::uint8_t> plain
        = EncodeJpeg({ .Width = 203, .Height = 170, .RestartMcus = 3 });
    for (const std::string how : { "plain", "fill", "missing", "doubled", "out of order", "foreign",
             "cut", "stuffed codes" }) {
        const std::vector<std::uint8_t> file = Meddled(plain, how);
        TSpanReader reader(file);
        const std::optional<TScanHead> head = ReadScanHead(reader);
        ASSERT_TRUE(head);
        const int height = head->Bytes[head->HeightAt] << 8 | head->Bytes[head->HeightAt + 1];
        // Every interval, one past the last too.
        std::vector<long long> intervals;
        for (long long interval = 1; interval <= 13 * 11 / 3 + 2; ++interval)
            intervals.push_back(interval);
        for (const std::uint64_t piece : { 1, 2, 3, 7, 64, 1000, 100000 })
            for (const int bands : { 1, 4 }) {
                SCOPED_TRACE(how + ", pieces of " + std::to_string(piece) + ", "
                    + std::to_string(bands) + " bands");
                TRestartIndex index(
                    [&] { return std::make_unique<TSpanReader>(file); }, intervals, piece);
                std::vector<std::optional<std::vector<std::uint8_t>>> got(intervals.size());
                std::vector<std::thread> threads;
                threads.reserve(bands);
                for (int band = 0; band < bands; ++band)
                    threads.emplace_back([&, band] {
                        for (std::size_t k = band; k < intervals.size(); k += bands)
                            if (auto r = index.ReaderFrom(intervals[k], 16, height))
                                got[k] = Drained(*r);
                    });
                for (auto& thread : threads)
                    thread.join();
                for (std::size_t k = 0; k < intervals.size(); ++k)
                    EXPECT_EQ(got[k], FromTheTop(file, intervals[k], 16))
                        << "interval " << intervals[k];
            }
    }
}

} // namespace
} // namespace lumivane

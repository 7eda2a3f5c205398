#include "JpegBandStart.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace lumivane {

namespace {

constexpr std::size_t Chunk = std::size_t(64) * 1024;
constexpr std::uint8_t Fill = 0xFF;
constexpr std::uint8_t Rst0 = 0xD0;

bool IsRestart(std::uint8_t code)
{
    return code >= Rst0 && code <= Rst0 + 7;
}

} // namespace

std::optional<TScanHead> ReadScanHead(TByteReader& reader)
{
    TScanHead head;
    std::vector<std::uint8_t>& bytes = head.Bytes;
    // Reads until bytes holds at least size bytes.
    auto need = [&](std::size_t size) {
        while (bytes.size() < size) {
            const std::size_t had = bytes.size();
            bytes.resize(had + Chunk);
            const std::size_t got = reader.Read(bytes.data() + had, Chunk);
            bytes.resize(had + got);
            if (got == 0)
                return false;
        }
        return true;
    };
    if (!need(2) || bytes[0] != Fill || bytes[1] != 0xD8)
        return std::nullopt;
    std::size_t at = 2;
    bool frame = false;
    for (;;) {
        if (at + 4 > MaxHeadBytes || !need(at + 4) || bytes[at] != Fill)
            return std::nullopt;
        const std::uint8_t code = bytes[at + 1];
        // Markers without a length (and fill bytes) have no place here in
        // the files bands are made for.
        if (code == Fill || code == 0x01 || code == 0xD8 || code == 0xD9 || IsRestart(code))
            return std::nullopt;
        const std::size_t length = std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::size_t end = at + 2 + length;
        if (length < 2 || end > MaxHeadBytes)
            return std::nullopt;
        if (code == 0xC0 || code == 0xC1) {
            // Precision, then the height.
            if (frame || length < 8 || !need(at + 7))
                return std::nullopt;
            frame = true;
            head.HeightAt = at + 5;
            if (bytes[head.HeightAt] == 0 && bytes[head.HeightAt + 1] == 0)
                return std::nullopt; // the height comes in a DNL marker after the scan
        } else if (code >= 0xC2 && code <= 0xCF && code != 0xC4) {
            return std::nullopt; // progressive, lossless, hierarchical, arithmetic
        } else if (code == 0xDA) {
            if (!frame || !need(end))
                return std::nullopt;
            head.After.assign(bytes.begin() + static_cast<std::ptrdiff_t>(end), bytes.end());
            bytes.resize(end);
            return head;
        }
        at = end;
    }
}

std::vector<std::uint8_t> WithFrameHeight(
    std::vector<std::uint8_t> headers, std::size_t heightAt, int height)
{
    headers[heightAt] = static_cast<std::uint8_t>(height >> 8);
    headers[heightAt + 1] = static_cast<std::uint8_t>(height & 0xFF);
    return headers;
}

std::vector<std::uint8_t> WithFrameHeight(const TScanHead& head, int height)
{
    return WithFrameHeight(head.Bytes, head.HeightAt, height);
}

TRestartData::TRestartData(std::vector<std::uint8_t> first, std::unique_ptr<TByteReader> source)
    : FSource(std::move(source))
    , FBuffer(std::move(first))
    , FEnd(FBuffer.size())
{
}

bool TRestartData::Refill()
{
    FBefore += FEnd;
    FBuffer.resize(Chunk);
    FAt = 0;
    FEnd = FSource->Read(FBuffer.data(), FBuffer.size());
    return FEnd > 0;
}

bool TRestartData::Skip(long long intervals)
{
    // The same reading of the data as libjpeg's: 0xFF 0x00 is a data byte,
    // further 0xFF bytes before a marker's code are fill.
    while (FPassed < intervals) {
        if (FAt == FEnd && !Refill())
            return false;
        if (FSkipAfterFill) {
            while (FAt < FEnd && FBuffer[FAt] == Fill)
                ++FAt;
            if (FAt == FEnd)
                continue;
            const std::uint8_t code = FBuffer[FAt++];
            FSkipAfterFill = false;
            if (code == 0)
                continue;
            if (code != Rst0 + (FPassed & 7))
                return false;
            ++FPassed;
            continue;
        }
        const auto* found
            = static_cast<const std::uint8_t*>(std::memchr(FBuffer.data() + FAt, Fill, FEnd - FAt));
        if (found == nullptr) {
            FAt = FEnd;
            continue;
        }
        FAt = static_cast<std::size_t>(found - FBuffer.data()) + 1;
        FSkipAfterFill = true;
    }
    Behind(intervals);
    return true;
}

void TRestartData::Renumber(std::uint8_t* bytes, std::size_t size)
{
    std::size_t at = 0;
    for (;;) {
        if (FAfterFill) {
            while (at < size && bytes[at] == Fill)
                ++at;
            if (at == size)
                return;
            if (IsRestart(bytes[at]))
                bytes[at] = static_cast<std::uint8_t>(Rst0 + ((bytes[at] - Rst0 - FShift) & 7));
            FAfterFill = false;
            ++at;
        }
        const auto* found = static_cast<std::uint8_t*>(std::memchr(bytes + at, Fill, size - at));
        if (found == nullptr)
            return;
        at = static_cast<std::size_t>(found - bytes) + 1;
        FAfterFill = true;
    }
}

std::size_t TRestartData::Read(std::uint8_t* buffer, std::size_t size)
{
    if (FAt == FEnd && !Refill())
        return 0;
    const std::size_t count = std::min(size, FEnd - FAt);
    std::memcpy(buffer, FBuffer.data() + FAt, count);
    FAt += count;
    if (FShift != 0)
        Renumber(buffer, count);
    return count;
}

TBandReader::TBandReader(std::vector<std::uint8_t> head, std::unique_ptr<TByteReader> rest)
    : FHead(std::move(head))
    , FRest(std::move(rest))
{
}

std::size_t TBandReader::Read(std::uint8_t* buffer, std::size_t size)
{
    if (FAt < FHead.size()) {
        const std::size_t count = std::min(size, FHead.size() - FAt);
        std::memcpy(buffer, FHead.data() + FAt, count);
        FAt += count;
        return count;
    }
    return FRest->Read(buffer, size);
}

TBandStart BandStartFor(const TRestartLayout& layout, int firstRow)
{
    if (layout.Interval <= 0 || layout.McuHeight <= 0 || layout.McusPerRow <= 0)
        return {};
    // The last MCU row that ends an MCU row's height or more above firstRow,
    // and of those the last an interval begins: every `period` rows.
    const int latest = std::min(firstRow / layout.McuHeight - 1, layout.McuRows - 1);
    const int period = layout.Interval / std::gcd(layout.Interval, layout.McusPerRow);
    const int row = latest > 0 ? latest / period * period : 0;
    if (row <= 0)
        return {};
    return { row * layout.McuHeight,
        static_cast<long long>(row) * layout.McusPerRow / layout.Interval };
}

TRestartIndex::TRestartIndex(TReaderFor readerFor, std::vector<long long> intervals)
    : FReaderFor(std::move(readerFor))
    , FIntervals(std::move(intervals))
    , FOffsets(FIntervals.size())
{
}

std::optional<std::uint64_t> TRestartIndex::Offset(long long interval)
{
    std::call_once(FFound, [this] {
        std::unique_ptr<TByteReader> file = FReaderFor();
        std::optional<TScanHead> head = ReadScanHead(*file);
        if (!head)
            return;
        const std::uint64_t data = head->Bytes.size();
        TRestartData scan(std::move(head->After), std::move(file));
        for (std::size_t k = 0; k < FIntervals.size() && scan.Skip(FIntervals[k]); ++k)
            FOffsets[k] = data + scan.Position();
    });
    const auto at = std::lower_bound(FIntervals.begin(), FIntervals.end(), interval);
    if (at == FIntervals.end() || *at != interval)
        return std::nullopt;
    return FOffsets[static_cast<std::size_t>(at - FIntervals.begin())];
}

std::unique_ptr<TByteReader> ReaderFromInterval(
    const TReaderFor& readerFor, long long interval, std::uint64_t offset, int rows, int height)
{
    std::unique_ptr<TByteReader> file = readerFor();
    std::optional<TScanHead> head = ReadScanHead(*file);
    if (!head || (head->Bytes[head->HeightAt] << 8 | head->Bytes[head->HeightAt + 1]) != height)
        return nullptr;
    const std::uint64_t dataAt = head->Bytes.size();
    const std::uint64_t read = dataAt + head->After.size();
    if (offset < dataAt)
        return nullptr;
    std::vector<std::uint8_t> first;
    if (offset < read) {
        first.assign(
            head->After.begin() + static_cast<std::ptrdiff_t>(offset - dataAt), head->After.end());
    } else if (file->SkipBytes(offset - read) != offset - read) {
        return nullptr;
    }
    auto data = std::make_unique<TRestartData>(std::move(first), std::move(file));
    data->Behind(interval);
    return std::make_unique<TBandReader>(WithFrameHeight(*head, height - rows), std::move(data));
}

} // namespace lumivane

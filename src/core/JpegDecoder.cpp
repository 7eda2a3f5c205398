#include "JpegDecoder.h"

#include "Error.h"
#include "ExifOrientation.h"
#include "Image.h"
#include "JpegErrorManager.h"

#include <jerror.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <span>
#include <vector>

namespace lumivane {

namespace {

// Big enough that a 24-megapixel file costs few reads, small enough that the
// file is never held whole.
constexpr std::size_t SourceChunk = std::size_t(64) * 1024;
// Rows asked for per jpeg_read_scanlines call; libjpeg may return fewer.
constexpr JDIMENSION RowsPerRead = 16;
constexpr int QuantisedGrayColours = 236;

} // namespace

struct TSession;

namespace {

struct TSource {
    jpeg_source_mgr Manager {}; // first member: libjpeg's pointer is ours
    TSession* Session = nullptr;
};

} // namespace

// Everything a decoder's libjpeg calls touch lives here, on the heap, owned by
// the decoder: a longjmp back to the step that called setjmp skips only C
// frames and frames that own nothing, and the destructor releases the
// decompressor on every path.
struct TSession {
    explicit TSession(TByteReader& input)
        : Input(input)
        , Buffer(SourceChunk)
    {
    }
    ~TSession() { jpeg_destroy_decompress(&Info); }
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    jpeg_decompress_struct Info {};
    TJpegErrorManager Error;
    TSource Source;
    TByteReader& Input;
    std::vector<JOCTET> Buffer;
    bool StartOfFile = true;
    bool AtEnd = false;
    std::exception_ptr ReadFailure;
    std::vector<std::uint8_t> Scanlines;
    std::vector<JSAMPROW> RowPointers;
    std::vector<std::uint8_t> Bgr;
};

namespace {

TSession& SessionOf(j_decompress_ptr info)
{
    return *reinterpret_cast<TSource*>(info->src)->Session;
}

void InitSource(j_decompress_ptr)
{
}

void TermSource(j_decompress_ptr)
{
}

boolean FillInputBuffer(j_decompress_ptr info)
{
    TSession& session = SessionOf(info);
    std::size_t got = 0;
    bool failed = false;
    try {
        got = session.Input.Read(session.Buffer.data(), session.Buffer.size());
    } catch (...) {
        session.ReadFailure = std::current_exception();
        failed = true;
    }
    // Outside the handler, and with nothing in this frame to destroy.
    if (failed)
        std::longjmp(session.Error.Jump, 1);
    if (got == 0) {
        if (session.StartOfFile)
            ERREXIT(info, JERR_INPUT_EMPTY);
        // A file cut short: warn (ignored) and end the data with an EOI marker, so
        // libjpeg fills the missing rows in.
        WARNMS(info, JWRN_JPEG_EOF);
        session.Buffer[0] = 0xFF;
        session.Buffer[1] = JPEG_EOI;
        got = 2;
        session.AtEnd = true;
    }
    session.StartOfFile = false;
    session.Source.Manager.next_input_byte = session.Buffer.data();
    session.Source.Manager.bytes_in_buffer = got;
    return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count)
{
    TSession& session = SessionOf(info);
    jpeg_source_mgr& source = session.Source.Manager;
    if (count <= 0)
        return;
    while (static_cast<std::size_t>(count) > source.bytes_in_buffer) {
        if (session.AtEnd)
            return; // keep the EOI marker that stands in for the missing tail
        count -= static_cast<long>(source.bytes_in_buffer);
        FillInputBuffer(info);
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= static_cast<std::size_t>(count);
}

std::uint8_t Scale(unsigned a, unsigned b)
{
    return static_cast<std::uint8_t>((a * b + 127) / 255);
}

// Four-component files come out of libjpeg as the stored CMYK values (YCCK already
// turned into CMYK). Adobe's writers store them inverted (0 = full ink), so
// R = C * K / 255; without the Adobe marker they are plain ink amounts, so
// R = (255 - C) * (255 - K) / 255; likewise G from M and B from Y. Both round to
// nearest, as djpeg does.
void CmykToBgr(const std::uint8_t* cmyk, std::uint8_t* bgr, JDIMENSION width, bool inverted)
{
    for (JDIMENSION x = 0; x < width; ++x, cmyk += 4, bgr += 3) {
        unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        bgr[0] = Scale(y, k);
        bgr[1] = Scale(m, k);
        bgr[2] = Scale(c, k);
    }
}

// The first Exif APP1 segment decides; a file without one is upright.
TOrientation ExifOrientationOf(const jpeg_decompress_struct& info)
{
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next) {
        const std::span<const std::uint8_t> segment(marker->data, marker->data_length);
        if (marker->marker == JPEG_APP0 + 1 && IsExifSegment(segment))
            return ReadExifOrientation(segment);
    }
    return TOrientation::Upright;
}

void PaletteToBgr(const std::uint8_t* indices, std::uint8_t* bgr, JDIMENSION width,
    const jpeg_decompress_struct& info)
{
    const JSAMPLE* gray = info.colormap[0];
    for (JDIMENSION x = 0; x < width; ++x, bgr += 3)
        bgr[0] = bgr[1] = bgr[2] = gray[indices[x]];
}

// How many rows from the next one on the sink does not read and libjpeg can
// pass over exactly, leaving out only their colour conversion: those within
// the current iMCU row after its first, short of its last and of the
// picture's last. There, jpeg_skip_scanlines decodes, upsamples and discards each row
// as jpeg_read_scanlines would (its state, the upsampler's context rows
// included, goes on as in a full decode), or only moves on in the rows the
// iMCU row already holds where no upsampling reads its neighbours; a longer
// skip would leave the pipeline for libjpeg's entropy-only skip. The
// quantiser's dithering carries its error from row to row, so a quantised
// picture converts every row.
JDIMENSION UnwantedRun(const jpeg_decompress_struct& info, const TRowSink& sink)
{
    if (info.quantize_colors)
        return 0;
    const JDIMENSION at = info.output_scanline;
    const auto perIMcuRow
        = static_cast<JDIMENSION>(info.min_DCT_scaled_size * info.max_v_samp_factor);
    // At an iMCU row's first row libjpeg counts none left in it, and any
    // skip from there goes the entropy-only way. Where no upsampling reads
    // the neighbouring rows, a skip moves on by whole row groups of the
    // vertical sampling, which is exact only from a group's first row (from
    // its second, the upsampler still holds the rest of the group and gives
    // it out first: a 1-pixel-wide 4:2:0 file showed it).
    if (at % perIMcuRow == 0 || at % static_cast<JDIMENSION>(info.max_v_samp_factor) != 0)
        return 0;
    const JDIMENSION most = std::min(perIMcuRow - 1 - at % perIMcuRow, info.output_height - 1 - at);
    JDIMENSION run = 0;
    while (run < most && !sink.Wants(static_cast<int>(at + run)))
        ++run;
    return run;
}

// Runs body, in which any libjpeg call may longjmp back here: body's frames
// own nothing (all state is in session). C++ exceptions (the size check, the
// sink) are thrown outside libjpeg's frames and unwind normally.
template <class TBody> void Guarded(TSession& session, const TBody& body)
{
    if (LUMIVANE_JPEG_SETJMP(session.Error.Jump) == 0) {
        body();
        return;
    }
    if (session.ReadFailure)
        std::rethrow_exception(session.ReadFailure);
    throw EError(JpegErrorMessage(session.Error.Code));
}

void ReadHeader(TSession& session)
{
    jpeg_decompress_struct& info = session.Info;
    jpeg_create_decompress(&info);
    jpeg_source_mgr& source = session.Source.Manager;
    session.Source.Session = &session;
    source.init_source = InitSource;
    source.fill_input_buffer = FillInputBuffer;
    source.skip_input_data = SkipInputData;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = TermSource;
    info.src = &source;

    // APP1 segments are at most 65533 bytes long, so 0xFFFF keeps them whole.
    jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&info, TRUE);
    CheckPictureSize(info.image_width, info.image_height);

    info.scale_num = 1;
    info.scale_denom = 1;
    info.dct_method = JDCT_FLOAT;
    info.do_fancy_upsampling = TRUE;
    info.do_block_smoothing = TRUE;
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        info.out_color_space = JCS_GRAYSCALE;
        info.quantize_colors = TRUE;
        info.desired_number_of_colors = QuantisedGrayColours;
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        info.out_color_space = JCS_CMYK;
        break;
    default:
        info.out_color_space = JCS_EXT_BGR;
        break;
    }
}

void Decode(TSession& session, TRowSink& sink, JDIMENSION first, JDIMENSION last)
{
    jpeg_decompress_struct& info = session.Info;
    jpeg_start_decompress(&info);

    const JDIMENSION width = info.output_width;
    const std::size_t rowBytes = std::size_t(width) * std::size_t(info.output_components);
    const JDIMENSION rows = std::max<JDIMENSION>(RowsPerRead, info.rec_outbuf_height);
    session.Scanlines.resize(rowBytes * rows);
    session.RowPointers.resize(rows);
    for (JDIMENSION i = 0; i < rows; ++i)
        session.RowPointers[i] = session.Scanlines.data() + i * rowBytes;
    const bool direct = info.out_color_space == JCS_EXT_BGR;
    if (!direct)
        session.Bgr.resize(std::size_t(width) * 3);
    const bool inverted = info.saw_Adobe_marker;

    if (first > 0)
        jpeg_skip_scanlines(&info, first);
    // A band that ends above the bottom asks for no row below its last.
    const bool toEnd = last + 1 >= info.output_height;
    while (info.output_scanline < info.output_height && (toEnd || info.output_scanline <= last)) {
        const JDIMENSION at = info.output_scanline;
        if (sink.Ended(static_cast<int>(at)))
            return;
        if (const JDIMENSION unwanted = UnwantedRun(info, sink); unwanted > 0) {
            jpeg_skip_scanlines(&info, unwanted);
            continue;
        }
        // Up to the next row the sink does not read, which may be passed over.
        JDIMENSION wanted = toEnd ? rows : std::min(rows, last + 1 - at);
        for (JDIMENSION i = 1; i < wanted; ++i)
            if (!sink.Wants(static_cast<int>(at + i))) {
                wanted = i;
                break;
            }
        const JDIMENSION got = jpeg_read_scanlines(&info, session.RowPointers.data(), wanted);
        for (JDIMENSION i = 0; i < got; ++i) {
            const int y = static_cast<int>(at + i);
            const std::uint8_t* row = session.RowPointers[i];
            if (!direct) {
                // Rows the sink will never read keep whatever the buffer holds.
                if (sink.Wants(y)) {
                    if (info.out_color_space == JCS_CMYK)
                        CmykToBgr(row, session.Bgr.data(), width, inverted);
                    else
                        PaletteToBgr(row, session.Bgr.data(), width, info);
                }
                row = session.Bgr.data();
            }
            sink.Row(y, row);
        }
    }
    if (toEnd)
        jpeg_finish_decompress(&info);
}

} // namespace

TJpegDecoder::TJpegDecoder(TByteReader& input)
    : FSession(std::make_unique<TSession>(input))
{
    InstallJpegErrorManager(FSession->Info, FSession->Error);
}

TJpegDecoder::~TJpegDecoder() = default;

void TJpegDecoder::ReadHeader()
{
    Guarded(*FSession, [this] { lumivane::ReadHeader(*FSession); });
}

int TJpegDecoder::Width() const
{
    return static_cast<int>(FSession->Info.image_width);
}

int TJpegDecoder::Height() const
{
    return static_cast<int>(FSession->Info.image_height);
}

TOrientation TJpegDecoder::Orientation() const
{
    return ExifOrientationOf(FSession->Info);
}

bool TJpegDecoder::SkipsExactly() const
{
    const jpeg_decompress_struct& info = FSession->Info;
    return !info.quantize_colors && !info.progressive_mode
        && !jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&info));
}

std::optional<TRestartLayout> TJpegDecoder::RestartLayout() const
{
    const jpeg_decompress_struct& info = FSession->Info;
    if (!SkipsExactly() || info.arith_code || info.restart_interval == 0 || info.comps_in_scan < 2
        || info.comps_in_scan != info.num_components)
        return std::nullopt;
    // An interleaved scan's MCU covers max_h x max_v blocks of the picture.
    const int mcuWidth = info.max_h_samp_factor * DCTSIZE;
    const int mcuHeight = info.max_v_samp_factor * DCTSIZE;
    const int width = static_cast<int>(info.image_width);
    const int height = static_cast<int>(info.image_height);
    return TRestartLayout { .Interval = static_cast<int>(info.restart_interval),
        .McusPerRow = (width + mcuWidth - 1) / mcuWidth,
        .McuRows = (height + mcuHeight - 1) / mcuHeight,
        .McuHeight = mcuHeight };
}

void TJpegDecoder::Decode(TRowSink& sink, int first, int last)
{
    Guarded(*FSession, [&] {
        lumivane::Decode(
            *FSession, sink, static_cast<JDIMENSION>(first), static_cast<JDIMENSION>(last));
    });
}

void DecodeJpeg(TByteReader& input, TRowSink& sink)
{
    TJpegDecoder decoder(input);
    decoder.ReadHeader();
    sink.Orient(decoder.Orientation());
    sink.Begin(decoder.Width(), decoder.Height());
    decoder.Decode(sink, 0, decoder.Height() - 1);
}

} // namespace lumivane

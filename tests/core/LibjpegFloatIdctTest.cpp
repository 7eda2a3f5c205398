// Our libjpeg carries an AVX2 float IDCT (patches/libjpeg-turbo-float-idct-avx2.patch)
// that must give the SSE2 one's samples to the bit, or a picture would change with the
// CPU it is decoded on. It is set against the SSE2 one on random blocks of every kind a
// file can hold.
#if LUMIVANE_PATCHED_LIBJPEG && defined(__x86_64__)

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <jpeglib.h>
#include <random>

extern "C" {
void jsimd_idct_float_sse2(void* dctTable, JCOEF* coefficients, JSAMPARRAY rows, JDIMENSION column);
void jsimd_idct_float_avx2(void* dctTable, JCOEF* coefficients, JSAMPARRAY rows, JDIMENSION column);
}

namespace {

// What a block's coefficients and quantiser values are drawn from.
struct TBlockKind {
    const char* Name;
    int MaxQuantiser;
    int MinQuantiser;
    int NonZeroIn; // a coefficient is drawn non-zero once in this many
    int MaxMagnitude;
    bool DcOnly; // only coefficient 0 may be non-zero (a flat block)
    bool OneAcTerm; // then one small AC coefficient as well (just not flat)
};

// The float table libjpeg makes of a quantisation table (jddctmgr.c).
std::array<float, DCTSIZE2> FloatMultipliers(const std::array<int, DCTSIZE2>& quantisers)
{
    static constexpr double AanScale[DCTSIZE] = { 1.0, 1.387039845, 1.306562965, 1.175875602, 1.0,
        0.785694958, 0.541196100, 0.275899379 };
    std::array<float, DCTSIZE2> table {};
    for (int i = 0; i < DCTSIZE2; ++i)
        table[i] = static_cast<float>(
            quantisers[i] * AanScale[i / DCTSIZE] * AanScale[i % DCTSIZE] * 0.125);
    return table;
}

TEST(LibjpegFloatIdct, Avx2GivesTheSse2Samples)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 on this CPU";
    static constexpr TBlockKind Kinds[] = {
        { "16-bit tables, any coefficient", 65535, 1, 1, 32768, false, false },
        { "photo-like: sparse, small", 40, 1, 4, 1024, false, false },
        { "zero and tiny quantisers", 2, 0, 1, 32768, false, false },
        { "smooth: few small terms", 255, 1, 3, 32, false, false },
        { "flat: DC alone", 255, 1, 1, 32768, true, false },
        { "DC and one AC term", 255, 1, 1, 32768, true, true },
    };
    // Rows wider than the block, so a store beyond its eight samples shows.
    constexpr int Margin = 8, RowBytes = DCTSIZE + 2 * Margin;
    std::mt19937_64 random(0x1dc7);
    const auto draw
        = [&random](int low, int high) { return std::uniform_int_distribution(low, high)(random); };
    for (const TBlockKind& kind : Kinds) {
        int mismatches = 0;
        for (int block = 0; block < 60000 && mismatches < 3; ++block) {
            std::array<int, DCTSIZE2> quantisers {};
            alignas(32) std::array<JCOEF, DCTSIZE2> coefficients {};
            for (int i = 0; i < DCTSIZE2; ++i) {
                quantisers[i] = draw(kind.MinQuantiser, kind.MaxQuantiser);
                const bool drawn = kind.DcOnly ? i == 0 : draw(1, kind.NonZeroIn) == 1;
                if (drawn)
                    coefficients[i]
                        = static_cast<JCOEF>(draw(-kind.MaxMagnitude, kind.MaxMagnitude - 1));
            }
            if (kind.OneAcTerm)
                coefficients[draw(1, DCTSIZE2 - 1)] = static_cast<JCOEF>(draw(1, 3));
            alignas(32) std::array<float, DCTSIZE2> table = FloatMultipliers(quantisers);

            std::uint8_t sse2[DCTSIZE][RowBytes], avx2[DCTSIZE][RowBytes];
            std::memset(sse2, 0xA5, sizeof sse2);
            std::memset(avx2, 0xA5, sizeof avx2);
            JSAMPROW sse2Rows[DCTSIZE], avx2Rows[DCTSIZE];
            for (int y = 0; y < DCTSIZE; ++y) {
                sse2Rows[y] = sse2[y];
                avx2Rows[y] = avx2[y];
            }
            jsimd_idct_float_sse2(table.data(), coefficients.data(), sse2Rows, Margin);
            jsimd_idct_float_avx2(table.data(), coefficients.data(), avx2Rows, Margin);
            if (std::memcmp(sse2, avx2, sizeof sse2) != 0) {
                ++mismatches;
                ADD_FAILURE() << kind.Name << ": block " << block << " differs";
            }
        }
    }
}

} // namespace

#endif

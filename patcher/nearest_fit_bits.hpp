// The count of fitting entries with one bit per entry and byte, for a
// processor with 64-byte vectors, byte permutes (VBMI), funnel shifts
// (VBMI2) and byte population counts (BITALG). Each byte of the data is
// first looked up, two byte permutes and a blend per 64 bytes, as codes:
// for each eight entries of the table, one byte whose bit b says that the
// byte fits entry 8k + b. A window's count is then, for each eight
// entries, the bits that its eight high bytes give for their own entries,
// gathered in one byte by an AND and an OR an entry, and counted by one
// population count: about two instructions a byte for both tables, where
// comparing each byte against each entry's range takes three an entry
// (bench/README.md). Included once, inside nearest_kernels.cpp's region
// for those instructions; what it needs comes from the includer.

#if !defined(KORVEL_NEAREST_FIT_BITS)
#error "included by patcher/nearest_kernels.cpp, inside its region for VBMI, VBMI2 and BITALG"
#endif

#include <immintrin.h>

namespace korvel::nearest::fit_bits {

constexpr std::size_t lanes = 64;
constexpr std::size_t most_codes = 4;  // 32 entries, 8 a code
// Windows counted from one set of codes, which stay in the first level of
// the cache with their margin: the codes of the bytes up to the last
// window's end.
constexpr std::size_t chunk = 2048;
constexpr std::size_t margin = 2 * 8 * most_codes;
// Vectors of windows counted before their counts are tested together
// against the best so far.
constexpr std::size_t group = 8;

// For each eight entries k, the 256 bytes' codes. Kept as bytes and
// loaded unaligned, as every vector here is: a stack that keeps only 16
// bytes' alignment (Windows) must not hold 64-byte vectors.
struct CodeTables {
    std::uint8_t codes[most_codes][256];
};

inline void make_code_tables(CodeTables& tables, std::span<const std::uint8_t> reference, std::size_t codes)
{
    std::array<std::uint32_t, 256> fits;
    entry_fits(fits, reference);
    for (std::size_t k = 0; k < codes; ++k) {
        for (std::size_t v = 0; v < 256; ++v) {
            tables.codes[k][v] = static_cast<std::uint8_t>(fits[v] >> (8 * k));
        }
    }
}

// The codes of the `size` bytes at `data` into code[k][0 .. size), and
// zeros after them up to a whole vector: a masked load reads no byte past
// `size`.
template <std::size_t Codes>
inline void make_codes(std::uint8_t (&code)[most_codes][chunk + margin + lanes], const std::uint8_t* data,
                       std::size_t size, const CodeTables& tables)
{
    for (std::size_t at = 0; at < size; at += lanes) {
        const std::size_t left = size - at;
        const __mmask64 present = left >= lanes ? ~__mmask64{0} : (__mmask64{1} << left) - 1;
        const __m512i bytes = _mm512_maskz_loadu_epi8(present, data + at);
        // The low seven bits choose among 128 codes, the top bit which 128.
        const __mmask64 upper = _mm512_movepi8_mask(bytes);
        for (std::size_t k = 0; k < Codes; ++k) {
            const std::uint8_t* const table = tables.codes[k];
            const __m512i low =
                _mm512_permutex2var_epi8(_mm512_loadu_si512(table), bytes, _mm512_loadu_si512(table + 64));
            const __m512i high =
                _mm512_permutex2var_epi8(_mm512_loadu_si512(table + 128), bytes, _mm512_loadu_si512(table + 192));
            _mm512_storeu_si512(code[k] + at, _mm512_maskz_mov_epi8(present, _mm512_mask_blend_epi8(upper, low, high)));
        }
    }
}

// The counts of the 64 windows whose first bytes' codes are at `at`.
template <std::size_t Codes>
inline __m512i count_at(std::uint8_t (&code)[most_codes][chunk + margin + lanes], std::size_t at)
{
    __m512i count = _mm512_setzero_si512();
    for (std::size_t k = 0; k < Codes; ++k) {
        // Entry 8k + b's high bytes are 2b bytes after entry 8k's: three
        // loads, 8 bytes apart, and funnel shifts of their 64-bit lanes by
        // 16, 32 and 48 bits give all eight, where eight loads of their
        // own would each cross a cache line.
        const std::uint8_t* const first = code[k] + at + 16 * k + 1;
        const __m512i a = _mm512_loadu_si512(first);
        const __m512i b = _mm512_loadu_si512(first + 8);
        const __m512i c = _mm512_loadu_si512(first + 16);
        __m512i gathered = _mm512_and_si512(a, _mm512_set1_epi8(1));
        gathered = _mm512_ternarylogic_epi32(gathered, _mm512_set1_epi8(2), _mm512_shrdi_epi64(a, b, 16), 0xF8);
        gathered = _mm512_ternarylogic_epi32(gathered, _mm512_set1_epi8(4), _mm512_shrdi_epi64(a, b, 32), 0xF8);
        gathered = _mm512_ternarylogic_epi32(gathered, _mm512_set1_epi8(8), _mm512_shrdi_epi64(a, b, 48), 0xF8);
        gathered = _mm512_ternarylogic_epi32(gathered, _mm512_set1_epi8(16), b, 0xF8);
        gathered = _mm512_ternarylogic_epi32(gathered, _mm512_set1_epi8(32), _mm512_shrdi_epi64(b, c, 16), 0xF8);
        gathered = _mm512_ternarylogic_epi32(gathered, _mm512_set1_epi8(64), _mm512_shrdi_epi64(b, c, 32), 0xF8);
        gathered = _mm512_ternarylogic_epi32(gathered, _mm512_set1_epi8(static_cast<char>(128)),
                                             _mm512_shrdi_epi64(b, c, 48), 0xF8);
        count = _mm512_add_epi8(count, _mm512_popcnt_epi8(gathered));
    }
    return count;
}

inline bool over(__m512i count, std::size_t fitting)
{
    return _mm512_cmpgt_epu8_mask(count, _mm512_set1_epi8(static_cast<char>(fitting))) != 0;
}

// The lowest window of the 64 counted in `count` that fits more than the
// best so far.
inline Better better_of(__m512i count, std::size_t first, Better best)
{
    if (over(count, best.fitting)) {
        std::uint8_t counts[lanes];
        _mm512_storeu_si512(counts, count);
        for (std::size_t k = 0; k < lanes; ++k) {
            if (counts[k] > best.fitting) {
                best = Better{first + k, counts[k]};
            }
        }
    }
    return best;
}

template <std::size_t Codes>
Better better_codes(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                    std::size_t beat)
{
    CodeTables tables;
    make_code_tables(tables, reference, Codes);
    std::uint8_t code[most_codes][chunk + margin + lanes];
    const std::size_t length = reference.size();
    Better best{0, beat};
    std::size_t j = 0;
    // Whole vectors of windows, a chunk of them at a time; the windows a
    // vector does not fill, one by one after.
    const std::size_t whole = windows / lanes * lanes;
    while (j < whole) {
        const std::size_t count = std::min(chunk, whole - j);
        make_codes<Codes>(code, data + j, count - 1 + length, tables);
        std::size_t v = 0;
        for (; v + group * lanes <= count; v += group * lanes) {
            __m512i counts[group];
            for (std::size_t g = 0; g < group; ++g) {
                counts[g] = count_at<Codes>(code, v + g * lanes);
            }
            __m512i most = counts[0];
            for (std::size_t g = 1; g < group; ++g) {
                most = _mm512_max_epu8(most, counts[g]);
            }
            // In order, so that the lowest of equal windows stays.
            if (over(most, best.fitting)) {
                for (std::size_t g = 0; g < group; ++g) {
                    best = better_of(counts[g], j + v + g * lanes, best);
                }
            }
        }
        for (; v < count; v += lanes) {
            best = better_of(count_at<Codes>(code, v), j + v, best);
        }
        j += count;
    }
    return better_one_by_one(data, j, windows, reference, best);
}

// The two tables' lengths; any other up to 32 entries one window at a time.
inline Better better(const std::uint8_t* data, std::size_t windows, std::span<const std::uint8_t> reference,
                     std::size_t beat)
{
    switch (reference.size()) {
    case 32:
        return better_codes<2>(data, windows, reference, beat);
    case 64:
        return better_codes<4>(data, windows, reference, beat);
    default:
        break;
    }
    return better_one_by_one(data, 0, windows, reference, Better{0, beat});
}

}  // namespace korvel::nearest::fit_bits

// Splitting a text into lines, and finding a line again through the sparse index. The index is
// built a block of 512 bytes at a time: a block's breaks are counted with vector compares (AVX2
// where the processor has it, else SSE2, else unit by unit), on bytes in UTF-8 and on whole code
// units in UTF-16, CR is looked at only in blocks that hold one, and the place of a block's first
// line is looked for only where the block gets a mark. A UTF-16 line is converted to UTF-8 when it
// is asked for.
#include "entries/line_text.h"

#include "entries/fault_points.h"
#include "entries/processor_cores.h"
#include "entries/sse2.h"
#include "entries/text_encoding.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#if defined(VANTREL_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define VANTREL_AVX2_AT_RUN_TIME 1
#endif

namespace vantrel {

namespace {

// The index's blocks; see LineIndex.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kBlocksPerStep = 8;
constexpr unsigned kDenseBreaks = 32;
// A whole text at least this large is indexed in one piece for each core.
constexpr std::size_t kPiecesFrom = std::size_t{32} << 20;

thread_local bool failMarkAllocations = false;

void reserveMarks(Buffer<LineMark>& marks, std::size_t count, bool fail) {
    if (count > marks.capacity()) {
        if (fail) {
            throw std::bad_alloc();
        }
        marks.reserve(count);
    }
}

#ifdef VANTREL_SSE2
// A code unit as a 16-bit lane of a little-endian load of the held bytes.
template <bool BigEndian> constexpr short laneOf(unsigned unit) noexcept {
    return static_cast<short>(BigEndian ? (unit & 0xFF) << 8 | unit >> 8 : unit);
}

// The lanes that breaks are looked for and counted in: bytes for UTF-8, code units for UTF-16. A
// compare gives -1 in each lane that matches, so subtracting counts, up to 32 a lane in a block.
struct Sse2Bytes {
    static constexpr std::size_t kUnit = 1;
    static __m128i splat(unsigned unit) noexcept { return _mm_set1_epi8(static_cast<char>(unit)); }
    static __m128i equal(__m128i a, __m128i b) noexcept { return _mm_cmpeq_epi8(a, b); }
    static __m128i minus(__m128i a, __m128i b) noexcept { return _mm_sub_epi8(a, b); }
    // The sum of the 16 byte lanes of `v`.
    static unsigned sum(__m128i v) noexcept {
        const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
        return static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
};

template <bool BigEndian> struct Sse2Units {
    static constexpr std::size_t kUnit = 2;
    static __m128i splat(unsigned unit) noexcept { return _mm_set1_epi16(laneOf<BigEndian>(unit)); }
    static __m128i equal(__m128i a, __m128i b) noexcept { return _mm_cmpeq_epi16(a, b); }
    static __m128i minus(__m128i a, __m128i b) noexcept { return _mm_sub_epi16(a, b); }
    // The sum of the 8 16-bit lanes of `v`.
    static unsigned sum(__m128i v) noexcept {
        const __m128i pairs = _mm_madd_epi16(v, _mm_set1_epi16(1));
        const __m128i fours = _mm_add_epi32(pairs, _mm_srli_si128(pairs, 8));
        return static_cast<unsigned>(_mm_cvtsi128_si32(fours) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(fours, 4)));
    }
};
#endif

// How the code units of a text are read: a form's unit size, the unit at a byte offset (a
// multiple of the unit size), and the SSE2 lanes that hold its units.
struct Utf8Units {
    static constexpr std::size_t kUnit = 1;
    static unsigned at(const char* text, std::size_t q) noexcept {
        return static_cast<unsigned char>(text[q]);
    }
#ifdef VANTREL_SSE2
    using Sse2Lanes = Sse2Bytes;
#endif
};

template <bool BigEndian> struct Utf16Units {
    static constexpr std::size_t kUnit = 2;
    static unsigned at(const char* text, std::size_t q) noexcept {
        const auto a = static_cast<unsigned char>(text[q]);
        const auto b = static_cast<unsigned char>(text[q + 1]);
        return BigEndian ? unsigned{a} << 8 | b : unsigned{b} << 8 | a;
    }
#ifdef VANTREL_SSE2
    using Sse2Lanes = Sse2Units<BigEndian>;
#endif
};

constexpr bool isBreakUnit(unsigned u) noexcept {
    return u == '\n' || u == '\r';
}

// Whether the unit at `q` ends a line: an LF, or a CR that no LF follows (after a CR, an LF that
// follows belongs to the same break; LF CR and CR CR are two breaks). `q + kUnit < length` where
// the unit after a CR decides.
template <typename U> bool endsLine(const char* text, std::size_t q, std::size_t length) noexcept {
    const unsigned u = U::at(text, q);
    return u == '\n' ||
           (u == '\r' && (q + U::kUnit >= length || U::at(text, q + U::kUnit) != '\n'));
}

// Whether a line starts at `s` (< length).
template <typename U> bool startsLine(const char* text, std::size_t s) noexcept {
    if (s == 0) {
        return true;
    }
    const unsigned before = U::at(text, s - U::kUnit);
    return before == '\n' || (before == '\r' && U::at(text, s) != '\n');
}

// The breaks of [s, e), unit by unit.
template <typename U>
unsigned countBreaksUnitwise(const char* text, std::size_t s, std::size_t e,
                             std::size_t length) noexcept {
    unsigned count = 0;
    for (std::size_t q = s; q < e; q += U::kUnit) {
        // One compare rejects almost every unit; only units up to CR need the exact test.
        if (U::at(text, q) <= '\r' && endsLine<U>(text, q, length)) {
            ++count;
        }
    }
    return count;
}

// Position of the first CR or LF in [from, end), or `end`; sixteen bytes at a time where the
// processor can.
template <typename U>
std::size_t findBreak(const char* text, std::size_t from, std::size_t end) noexcept {
    std::size_t i = from;
#ifdef VANTREL_SSE2
    using L = typename U::Sse2Lanes;
    const __m128i lf = L::splat('\n');
    const __m128i cr = L::splat('\r');
    for (; i + 16 <= end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(L::equal(x, lf), L::equal(x, cr)));
        if (mask != 0) {
            // Of a matching code unit, both bytes are set: the first is where it starts.
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
    for (; i < end; i += U::kUnit) {
        if (isBreakUnit(U::at(text, i))) {
            return i;
        }
    }
    return end;
}

// Where the first line starting in [s, e) starts, or `e` when none does.
template <typename U>
std::size_t firstLineStart(const char* text, std::size_t s, std::size_t e,
                           std::size_t length) noexcept {
    if (startsLine<U>(text, s)) {
        return s;
    }
    const std::size_t last = e - U::kUnit;
    for (std::size_t q = findBreak<U>(text, s, last); q < last;
         q = findBreak<U>(text, q + U::kUnit, last)) {
        if (endsLine<U>(text, q, length)) {
            return q + U::kUnit;
        }
    }
    return e;
}

// Counts the breaks of a whole block at `b`, whose next unit exists.
using CountBlock = unsigned (*)(const char* b) noexcept;

template <typename U> unsigned countBlockUnitwise(const char* b) noexcept {
    return countBreaksUnitwise<U>(b, 0, kBlock, kBlock + U::kUnit);
}

#ifdef VANTREL_SSE2
template <typename L> unsigned countBlockSse2(const char* b) noexcept {
    const __m128i lf = L::splat('\n');
    const __m128i cr = L::splat('\r');
    __m128i lfs = _mm_setzero_si128();
    __m128i crs = _mm_setzero_si128();
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        lfs = L::minus(lfs, L::equal(x, lf));
        crs = L::minus(crs, L::equal(x, cr));
    }
    const unsigned crCount = L::sum(crs);
    if (crCount == 0) {
        return L::sum(lfs);
    }
    // A CR with an LF right after it is one break with that LF.
    __m128i pairs = _mm_setzero_si128();
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + L::kUnit));
        pairs = L::minus(pairs, _mm_and_si128(L::equal(x, cr), L::equal(next, lf)));
    }
    return L::sum(lfs) + crCount - L::sum(pairs);
}
#endif

#ifdef VANTREL_AVX2_AT_RUN_TIME
#define VANTREL_AVX2 __attribute__((target("avx2")))

// The same lanes, twice as many at a time.
struct Avx2Bytes {
    static constexpr std::size_t kUnit = 1;
    VANTREL_AVX2 static __m256i splat(unsigned unit) noexcept {
        return _mm256_set1_epi8(static_cast<char>(unit));
    }
    VANTREL_AVX2 static __m256i equal(__m256i a, __m256i b) noexcept {
        return _mm256_cmpeq_epi8(a, b);
    }
    VANTREL_AVX2 static __m256i minus(__m256i a, __m256i b) noexcept {
        return _mm256_sub_epi8(a, b);
    }
    VANTREL_AVX2 static unsigned sum(__m256i v) noexcept {
        const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
        const __m128i both =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        return static_cast<unsigned>(_mm_cvtsi128_si32(both) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(both, 8)));
    }
};

template <bool BigEndian> struct Avx2Units {
    static constexpr std::size_t kUnit = 2;
    VANTREL_AVX2 static __m256i splat(unsigned unit) noexcept {
        return _mm256_set1_epi16(laneOf<BigEndian>(unit));
    }
    VANTREL_AVX2 static __m256i equal(__m256i a, __m256i b) noexcept {
        return _mm256_cmpeq_epi16(a, b);
    }
    VANTREL_AVX2 static __m256i minus(__m256i a, __m256i b) noexcept {
        return _mm256_sub_epi16(a, b);
    }
    VANTREL_AVX2 static unsigned sum(__m256i v) noexcept {
        const __m256i pairs = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
        const __m128i fours =
            _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        const __m128i twos = _mm_add_epi32(fours, _mm_srli_si128(fours, 8));
        return static_cast<unsigned>(_mm_cvtsi128_si32(twos) +
                                     _mm_cvtsi128_si32(_mm_srli_si128(twos, 4)));
    }
};

template <typename L> VANTREL_AVX2 unsigned countBlockAvx2(const char* b) noexcept {
    const __m256i lf = L::splat('\n');
    const __m256i cr = L::splat('\r');
    __m256i lfs = _mm256_setzero_si256();
    __m256i crs = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kBlock; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        lfs = L::minus(lfs, L::equal(x, lf));
        crs = L::minus(crs, L::equal(x, cr));
    }
    const unsigned crCount = L::sum(crs);
    if (crCount == 0) {
        return L::sum(lfs);
    }
    __m256i pairs = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kBlock; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + L::kUnit));
        pairs = L::minus(pairs, _mm256_and_si256(L::equal(x, cr), L::equal(next, lf)));
    }
    return L::sum(lfs) + crCount - L::sum(pairs);
}
#undef VANTREL_AVX2
#endif

// A way of counting a whole block for each form.
struct BlockCounters {
    CountBlock utf8;
    CountBlock utf16le;
    CountBlock utf16be;
    [[nodiscard]] CountBlock of(TextForm form) const noexcept {
        return form == TextForm::Utf8 ? utf8 : form == TextForm::Utf16LE ? utf16le : utf16be;
    }
};

// The widest way this processor has, chosen once.
BlockCounters chooseCountBlock() noexcept {
#ifdef VANTREL_AVX2_AT_RUN_TIME
    __builtin_cpu_init(); // this runs before main(), maybe before the library's own start-up
    if (__builtin_cpu_supports("avx2")) {
        return {countBlockAvx2<Avx2Bytes>, countBlockAvx2<Avx2Units<false>>,
                countBlockAvx2<Avx2Units<true>>};
    }
#endif
#ifdef VANTREL_SSE2
    return {countBlockSse2<Sse2Bytes>, countBlockSse2<Sse2Units<false>>,
            countBlockSse2<Sse2Units<true>>};
#else
    return {countBlockUnitwise<Utf8Units>, countBlockUnitwise<Utf16Units<false>>,
            countBlockUnitwise<Utf16Units<true>>};
#endif
}

const BlockCounters countBlock = chooseCountBlock();

// Indexes the blocks of [from, to) of a text that has arrived up to `length` (from a multiple of
// kBlock; to a multiple too or the end of the text, and then `length`): its marks, with lines
// counted from `from`, and its breaks. `count` is the way to count a whole block.
template <typename U>
void indexPiece(const char* text, std::size_t length, std::size_t from, std::size_t to,
                Buffer<LineMark>& marks, std::uint64_t& breaksOut, CountBlock count,
                bool failAllocations) {
    reserveMarks(marks, (to - from) / kBlock + 1, failAllocations);
    std::uint64_t breaks = 0;
    bool lineStartedBefore =
        from == 0 || firstLineStart<U>(text, from - kBlock, from, length) < from;
    for (std::size_t s = from; s < to; s += kBlock) {
        const std::size_t e = std::min(s + kBlock, to);
        const unsigned inBlock = e == s + kBlock && e < length
                                     ? count(text + s)
                                     : countBreaksUnitwise<U>(text, s, e, length);
        const bool wanted =
            (s / kBlock) % kBlocksPerStep == 0 || inBlock >= kDenseBreaks || !lineStartedBefore;
        // Two breaks in a block put a line start in it; with fewer, only looking tells.
        std::size_t start = e;
        if (inBlock == 0) {
            start = startsLine<U>(text, s) ? s : e; // no break in the block: nothing to look for
        } else if (wanted || inBlock < 2) {
            start = firstLineStart<U>(text, s, e, length);
        } else {
            start = s; // some line starts in the block; where does not matter
        }
        const bool lineStarts = start < e;
        if (lineStarts && wanted) {
            marks.push_back({start == s ? breaks : breaks + 1, start});
        }
        lineStartedBefore = lineStarts;
        breaks += inBlock;
    }
    breaksOut = breaks;
}

// Calls `f` with the units of `form` (a Utf8Units or a Utf16Units), chosen once for a whole task.
template <typename F> decltype(auto) withUnits(TextForm form, F&& f) {
    switch (form) {
    case TextForm::Utf16LE:
        return f(Utf16Units<false>{});
    case TextForm::Utf16BE:
        return f(Utf16Units<true>{});
    case TextForm::Utf8:
        break;
    }
    return f(Utf8Units{});
}

// The unit at `q` of a text held in `form`.
unsigned unitIn(TextForm form, const char* text, std::size_t q) noexcept {
    return withUnits(form, [&](auto units) { return decltype(units)::at(text, q); });
}

unsigned piecesFor(std::size_t length, unsigned count) noexcept {
    if (count != 0) {
        return count;
    }
    return length >= kPiecesFrom ? LineIndexer::defaultHelpers() + 1 : 1;
}

} // namespace

// ---- LineIndexer ----

LineIndexer::LineIndexer(unsigned helpers, std::size_t smallestPiece, unsigned lastPieces,
                         TextForm form)
    : helpers_(helpers)
    , form_(form)
    , smallestPiece_(std::max((smallestPiece + kBlock - 1) / kBlock * kBlock, kBlock))
    , lastPieces_(lastPieces == 0 ? helpers + 1 : lastPieces)
    , failAllocations_(failMarkAllocations)
    , readIn_(onReadInThread()) {
}

LineIndexer::~LineIndexer() {
    // Each helper finishes the piece it is on, sees the stop and is joined, before the pieces
    // and the text go.
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    threads_.clear();
}

unsigned LineIndexer::defaultHelpers() noexcept {
    const unsigned cores = usableCores();
    return cores > 1 ? cores - 1 : 0;
}

void LineIndexer::grew(const char* text, std::size_t length) {
    if (helpers_ == 0 || length < unitBytes(form_)) {
        return;
    }
    // A piece ends only where the unit after it has arrived: it tells whether a last CR is a
    // break of its own.
    const std::size_t to = (length - unitBytes(form_)) / kBlock * kBlock;
    if (to < handedOut_ + smallestPiece_) {
        return;
    }
    handOut(
        text, length, to,
        static_cast<unsigned>(std::min<std::size_t>(helpers_, (to - handedOut_) / smallestPiece_)));
}

void LineIndexer::handOut(const char* text, std::size_t length, std::size_t to, unsigned count) {
    const std::size_t size = to - handedOut_;
    const std::size_t step =
        std::max((size / std::max(count, 1U) + kBlock - 1) / kBlock * kBlock, kBlock);
    std::size_t added = 0;
    {
        const std::lock_guard lock(mutex_);
        for (std::size_t from = handedOut_; from < to; from += step) {
            pieces_.push_back({text, length, from, std::min(from + step, to), {}, 0, {}, false});
            ++added;
        }
    }
    handedOut_ = to;
    if (added > 1 || (added == 1 && to < length)) {
        if (threads_.empty()) {
            // Where the system starts fewer threads, the calling thread does the rest in hold().
            try {
                for (unsigned k = 0; k < helpers_; ++k) {
                    if (faultAt(FaultPoint::ThreadStart) != 0) {
                        throw std::system_error(
                            std::make_error_code(std::errc::resource_unavailable_try_again));
                    }
                    threads_.emplace_back([this] { runPieces(); });
                }
            } catch (const std::system_error&) {
            }
            helpers_ = static_cast<unsigned>(threads_.size());
        }
        // One helper; each helper that takes a piece wakes the next while pieces are left, so
        // that the reading thread does not pay for waking them all.
        changed_.notify_one();
    }
}

void LineIndexer::runPieces() {
    const ReadInThread marked(readIn_);
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || nextToRun_ < pieces_.size(); });
        if (nextToRun_ == pieces_.size()) {
            return; // stopping, and nothing left to run
        }
        runOnePiece(lock);
    }
}

void LineIndexer::runOnePiece(std::unique_lock<std::mutex>& lock) {
    Piece& piece = pieces_[nextToRun_++];
    const bool more = nextToRun_ < pieces_.size();
    lock.unlock();
    if (more) {
        changed_.notify_one();
    }
    try {
        withUnits(form_, [&](auto units) {
            indexPiece<decltype(units)>(piece.text, piece.length, piece.from, piece.to, piece.marks,
                                        piece.breaks, countBlock.of(form_), failAllocations_);
        });
    } catch (...) {
        piece.failure = std::current_exception();
    }
    lock.lock();
    piece.indexed = true;
    ++finished_;
    // Only finish() waits for pieces to finish, and only for the last one; waking every helper at
    // the end of each piece would have them all contend for the lock with the reading thread.
    if (finished_ == pieces_.size()) {
        changed_.notify_all();
    }
    joinIndexed(lock);
}

void LineIndexer::hold() {
    std::unique_lock lock(mutex_);
    // The calling thread helps rather than waits.
    while (nextToRun_ < pieces_.size()) {
        runOnePiece(lock);
    }
    changed_.wait(lock, [this] { return finished_ == pieces_.size(); });
}

void LineIndexer::joinIndexed(std::unique_lock<std::mutex>& lock) {
    while (!joining_ && !joinFailure_ && joined_ < pieces_.size() && pieces_[joined_].indexed &&
           !pieces_[joined_].failure) {
        // Taken under the lock: the deque's own map moves while pieces are added, the pieces do
        // not.
        Piece& piece = pieces_[joined_];
        joining_ = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            join(piece);
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        joining_ = false;
        joinFailure_ = failure;
        ++joined_;
        if (finished_ == pieces_.size()) {
            changed_.notify_all(); // finish() waits for the join to end
        }
    }
}

void LineIndexer::join(Piece& piece) {
    Buffer<LineMark>& marks = piece.marks;
    const std::size_t count = index_.marks.size() + marks.size();
    // Doubling: a text of dense lines has a mark in every block, 32 MiB of them at 1 GiB.
    if (count > index_.marks.capacity()) {
        reserveMarks(index_.marks, std::max(count, 2 * index_.marks.capacity()), failAllocations_);
    }
    LineMark* to = index_.marks.data() + index_.marks.size();
    for (std::size_t k = 0; k < marks.size(); ++k) {
        to[k] = {marks[k].line + index_.lines, marks[k].offset};
    }
    index_.marks.grow(marks.size());
    index_.lines += piece.breaks;
    marks.release();
}

LineIndex LineIndexer::finish(const char* text, std::size_t length) {
    if (length > handedOut_) {
        const std::size_t size = length - handedOut_;
        handOut(text, length, length,
                static_cast<unsigned>(std::min<std::size_t>(
                    lastPieces_, (size + smallestPiece_ - 1) / smallestPiece_)));
    }
    hold();
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !joining_; });
        joinIndexed(lock); // what no thread joined yet, such as an empty text's nothing
    }
    for (const Piece& piece : pieces_) {
        if (piece.failure) {
            std::rethrow_exception(piece.failure);
        }
    }
    if (joinFailure_) {
        std::rethrow_exception(joinFailure_);
    }
    LineIndex index = std::move(index_);
    reserveMarks(index.marks, index.marks.size() + 1, failAllocations_);
    if (length > 0 && !isBreakUnit(unitIn(form_, text, length - unitBytes(form_)))) {
        ++index.lines; // a last line without a break
    }
    // A closing mark where the line after the last would start, so that the end of the last
    // line, however long, is known without a scan.
    if (index.marks.size() == 0 || index.marks[index.marks.size() - 1].line != index.lines) {
        index.marks.push_back({index.lines, length});
    }
    index.marks.shrinkToFit();
    return index;
}

// ---- LineText ----

LineText::LineText(ByteBuffer buffer, std::size_t offset, IndexPieces pieces, TextForm form)
    : buffer_(std::move(buffer))
    , offset_(offset)
    , form_(form) {
    const std::string_view all = held();
    const unsigned count = piecesFor(all.size(), pieces.count);
    LineIndexer indexer(pieces.onThreads ? count - 1 : 0, kBlock, count, form);
    LineIndex index = indexer.finish(all.data(), all.size());
    marks_ = std::move(index.marks);
    lines_ = index.lines;
}

LineText::LineText(ByteBuffer buffer, std::size_t offset, LineIndex index, TextForm form)
    : buffer_(std::move(buffer))
    , offset_(offset)
    , form_(form)
    , lines_(index.lines)
    , marks_(std::move(index.marks)) {
}

LineText LineText::fromLines(std::span<const std::string> lines) {
    ByteBuffer buffer;
    std::size_t total = 0;
    for (const std::string& line : lines) {
        total += line.size();
    }
    buffer.reserve(total);
    LineText text;
    text.marks_.reserve(lines.size() + 1);
    for (const std::string& line : lines) {
        text.marks_.push_back({text.lines_++, buffer.size()});
        buffer.append(line.data(), line.size());
    }
    text.marks_.push_back({text.lines_, buffer.size()});
    text.buffer_ = std::move(buffer);
    text.given_ = true;
    return text;
}

std::string LineText::utf8Text() const {
    std::string scratch;
    const std::string_view all = held();
    return std::string(utf8Prefix({0, all.size()}, std::string_view::npos, scratch));
}

namespace {

// Position after the break that starts at `q`.
template <typename U>
std::size_t pastBreak(const char* text, std::size_t q, std::size_t end) noexcept {
    if (U::at(text, q) == '\r' && q + U::kUnit < end && U::at(text, q + U::kUnit) == '\n') {
        return q + 2 * U::kUnit;
    }
    return q + U::kUnit;
}

// Where line `index` of a text held in form `U` starts and ends, by its marks.
template <typename U>
std::pair<std::size_t, std::size_t> spanOf(const char* bytes, std::size_t length,
                                           std::span<const LineMark> marks, std::size_t index,
                                           bool given) noexcept {
    // The last mark at or before the line, then line by line from there.
    const LineMark* first = marks.data();
    const LineMark* last = first + marks.size();
    const LineMark* mark =
        std::upper_bound(first, last, std::uint64_t{index},
                         [](std::uint64_t line, const LineMark& m) { return line < m.line; }) -
        1;
    auto start = static_cast<std::size_t>(mark->offset);
    for (std::uint64_t at = mark->line; at < index; ++at) {
        start = pastBreak<U>(bytes, findBreak<U>(bytes, start, length), length);
    }
    // Where the next line has a mark of its own, this line ends at its break before that mark,
    // so a very long line is found without scanning it.
    std::size_t end = 0;
    if (mark + 1 < last && mark[1].line == index + 1) {
        end = static_cast<std::size_t>(mark[1].offset);
        if (!given && end > start && U::at(bytes, end - U::kUnit) == '\n') {
            end -= U::kUnit;
        }
        if (!given && end > start && U::at(bytes, end - U::kUnit) == '\r') {
            end -= U::kUnit;
        }
    } else {
        end = findBreak<U>(bytes, start, length);
    }
    return {start, end};
}

// Where the line that starts at `start` ends, and where the line after it starts.
template <typename U>
std::pair<std::size_t, std::size_t> lineFrom(const char* bytes, std::size_t length,
                                             std::size_t start) noexcept {
    const std::size_t end = findBreak<U>(bytes, start, length);
    return {end, end < length ? pastBreak<U>(bytes, end, length) : length};
}

} // namespace

LineText::Span LineText::span(std::size_t index) const noexcept {
    assert(index < size());
    const std::string_view all = held();
    const std::span<const LineMark> marks{marks_.data(), marks_.size()};
    const auto [start, end] = withUnits(form_, [&](auto units) {
        return spanOf<decltype(units)>(all.data(), all.size(), marks, index, given_);
    });
    return {start, end};
}

std::string_view LineText::utf8Prefix(Span span, std::size_t bytes, std::string& scratch) const {
    const char* all = buffer_.data() + offset_;
    if (form_ == TextForm::Utf8) {
        return {all + span.start, span.end - span.start};
    }
    // Each code unit gives at least one byte of UTF-8; a pair is not cut.
    const bool bigEndian = form_ == TextForm::Utf16BE;
    std::size_t units = (span.end - span.start) / 2;
    if (units > 1 && bytes < units - 1) {
        units = bytes + 1;
        const unsigned lastUnit = unitIn(form_, all, span.start + 2 * (units - 1));
        const unsigned nextUnit = unitIn(form_, all, span.start + 2 * units);
        if (lastUnit >= 0xD800 && lastUnit <= 0xDBFF && nextUnit >= 0xDC00 && nextUnit <= 0xDFFF) {
            ++units;
        }
    }
    scratch.resize(3 * units + 8);
    scratch.resize(utf16ToUtf8({all + span.start, 2 * units}, bigEndian, scratch.data()));
    return scratch;
}

std::string LineText::line(std::size_t index) const {
    std::string scratch;
    const std::string_view found = utf8Prefix(span(index), std::string_view::npos, scratch);
    if (found.data() == scratch.data()) {
        return scratch;
    }
    return std::string(found);
}

std::string_view LineText::linePrefix(std::size_t index, std::size_t bytes,
                                      std::string& scratch) const {
    return utf8Prefix(span(index), bytes, scratch);
}

std::string_view LineText::heldLine(std::size_t index) const noexcept {
    const Span line = span(index);
    return held().substr(line.start, line.end - line.start);
}

LineText::Reader::Reader(const LineText& text, std::size_t first) noexcept
    : text_(&text)
    , index_(first) {
    if (first < text.size()) {
        offset_ = text.span(first).start;
    }
}

std::string_view LineText::Reader::next(std::size_t bytes) {
    assert(index_ < text_->size());
    if (text_->given_) {
        // Lines given one by one may hold breaks of their own: only the marks tell them apart.
        return text_->utf8Prefix(text_->span(index_++), bytes, scratch_);
    }
    const std::string_view all = text_->held();
    const auto found = withUnits(text_->form_, [&](auto units) {
        return lineFrom<decltype(units)>(all.data(), all.size(), offset_);
    });
    const Span line{offset_, found.first};
    offset_ = found.second;
    ++index_;
    return text_->utf8Prefix(line, bytes, scratch_);
}

std::vector<unsigned> countBlockEveryWay(const char* block, TextForm form) {
    std::vector<unsigned> counts{BlockCounters{countBlockUnitwise<Utf8Units>,
                                               countBlockUnitwise<Utf16Units<false>>,
                                               countBlockUnitwise<Utf16Units<true>>}
                                     .of(form)(block)};
#ifdef VANTREL_SSE2
    counts.push_back(BlockCounters{countBlockSse2<Sse2Bytes>, countBlockSse2<Sse2Units<false>>,
                                   countBlockSse2<Sse2Units<true>>}
                         .of(form)(block));
#endif
#ifdef VANTREL_AVX2_AT_RUN_TIME
    if (__builtin_cpu_supports("avx2")) {
        counts.push_back(BlockCounters{countBlockAvx2<Avx2Bytes>, countBlockAvx2<Avx2Units<false>>,
                                       countBlockAvx2<Avx2Units<true>>}
                             .of(form)(block));
    }
#endif
    return counts;
}

FailMarkAllocationsOnThisThread::FailMarkAllocationsOnThisThread() {
    failMarkAllocations = true;
}

FailMarkAllocationsOnThisThread::~FailMarkAllocationsOnThisThread() {
    failMarkAllocations = false;
}

} // namespace vantrel

// Splitting a text into lines, and finding a line again through the sparse index. The index is
// built a block of 512 bytes at a time: a block's breaks are counted with vector compares (AVX2
// where the processor has it, else SSE2, else byte by byte), CR is looked at only in blocks that
// hold one, and the place of a block's first line is looked for only where the block gets a mark.
#include "entries/line_text.h"

#include "entries/sse2.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <system_error>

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

constexpr bool isBreakByte(char c) noexcept {
    return c == '\n' || c == '\r';
}

// Whether the byte at `q` ends a line: an LF, or a CR that no LF follows (after a CR, an LF that
// follows belongs to the same break; LF CR and CR CR are two breaks). `q + 1 < length` where the
// byte after a CR decides.
bool endsLine(const char* text, std::size_t q, std::size_t length) noexcept {
    return text[q] == '\n' || (text[q] == '\r' && (q + 1 >= length || text[q + 1] != '\n'));
}

// Whether a line starts at `s` (< length).
bool startsLine(const char* text, std::size_t s) noexcept {
    return s == 0 || text[s - 1] == '\n' || (text[s - 1] == '\r' && text[s] != '\n');
}

// The breaks of [s, e), byte by byte.
unsigned countBreaksBytewise(const char* text, std::size_t s, std::size_t e,
                             std::size_t length) noexcept {
    unsigned count = 0;
    for (std::size_t q = s; q < e; ++q) {
        // One compare rejects almost every byte; only bytes up to CR need the exact test.
        if (static_cast<unsigned char>(text[q]) <= '\r' && endsLine(text, q, length)) {
            ++count;
        }
    }
    return count;
}

// Position of the first CR or LF in [from, end), or `end`; sixteen bytes at a time where the
// processor can.
std::size_t findBreak(const char* text, std::size_t from, std::size_t end) noexcept {
    std::size_t i = from;
#ifdef VANTREL_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= end; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, lf), _mm_cmpeq_epi8(x, cr)));
        if (mask != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
    for (; i < end; ++i) {
        if (isBreakByte(text[i])) {
            return i;
        }
    }
    return end;
}

// Where the first line starting in [s, e) starts, or `e` when none does.
std::size_t firstLineStart(const char* text, std::size_t s, std::size_t e,
                           std::size_t length) noexcept {
    if (startsLine(text, s)) {
        return s;
    }
    for (std::size_t q = findBreak(text, s, e - 1); q + 1 < e; q = findBreak(text, q + 1, e - 1)) {
        if (endsLine(text, q, length)) {
            return q + 1;
        }
    }
    return e;
}

// Counts the breaks of a whole block at `b`, whose next byte exists.
using CountBlock = unsigned (*)(const char* b) noexcept;

#ifndef VANTREL_SSE2
unsigned countBlockBytewise(const char* b) noexcept {
    return countBreaksBytewise(b, 0, kBlock, kBlock + 1);
}
#endif

#ifdef VANTREL_SSE2
// The sum of the 16 byte lanes of `v`, each at most 255 / 16.
unsigned sumLanes(__m128i v) noexcept {
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums) +
                                 _mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

unsigned countBlockSse2(const char* b) noexcept {
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    // A compare gives -1 in each lane that matches: subtracting counts, up to 32 a lane.
    __m128i lfs = _mm_setzero_si128();
    __m128i crs = _mm_setzero_si128();
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(x, lf));
        crs = _mm_sub_epi8(crs, _mm_cmpeq_epi8(x, cr));
    }
    const unsigned crCount = sumLanes(crs);
    if (crCount == 0) {
        return sumLanes(lfs);
    }
    // A CR with an LF right after it is one break with that LF.
    __m128i pairs = _mm_setzero_si128();
    for (std::size_t i = 0; i < kBlock; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + 1));
        pairs = _mm_sub_epi8(pairs, _mm_and_si128(_mm_cmpeq_epi8(x, cr), _mm_cmpeq_epi8(next, lf)));
    }
    return sumLanes(lfs) + crCount - sumLanes(pairs);
}
#endif

#ifdef VANTREL_AVX2_AT_RUN_TIME
__attribute__((target("avx2"))) unsigned sumLanesAvx2(__m256i v) noexcept {
    const __m256i sums = _mm256_sad_epu8(v, _mm256_setzero_si256());
    const __m128i both =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(both) +
                                 _mm_cvtsi128_si32(_mm_srli_si128(both, 8)));
}

__attribute__((target("avx2"))) unsigned countBlockAvx2(const char* b) noexcept {
    const __m256i lf = _mm256_set1_epi8('\n');
    const __m256i cr = _mm256_set1_epi8('\r');
    __m256i lfs = _mm256_setzero_si256();
    __m256i crs = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kBlock; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        lfs = _mm256_sub_epi8(lfs, _mm256_cmpeq_epi8(x, lf));
        crs = _mm256_sub_epi8(crs, _mm256_cmpeq_epi8(x, cr));
    }
    const unsigned crCount = sumLanesAvx2(crs);
    if (crCount == 0) {
        return sumLanesAvx2(lfs);
    }
    __m256i pairs = _mm256_setzero_si256();
    for (std::size_t i = 0; i < kBlock; i += 32) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i + 1));
        pairs = _mm256_sub_epi8(
            pairs, _mm256_and_si256(_mm256_cmpeq_epi8(x, cr), _mm256_cmpeq_epi8(next, lf)));
    }
    return sumLanesAvx2(lfs) + crCount - sumLanesAvx2(pairs);
}
#endif

// The widest way this processor has, chosen once.
CountBlock chooseCountBlock() noexcept {
#ifdef VANTREL_AVX2_AT_RUN_TIME
    __builtin_cpu_init(); // this runs before main(), maybe before the library's own start-up
    if (__builtin_cpu_supports("avx2")) {
        return countBlockAvx2;
    }
#endif
#ifdef VANTREL_SSE2
    return countBlockSse2;
#else
    return countBlockBytewise;
#endif
}

const CountBlock countBlock = chooseCountBlock();

// Indexes the blocks of [from, to) of a text that has arrived up to `length` (from a multiple of
// kBlock; to a multiple too or the end of the text, and then `length`): its marks, with lines
// counted from `from`, and its breaks. `count` is the way to count a whole block.
void indexPiece(const char* text, std::size_t length, std::size_t from, std::size_t to,
                Buffer<LineMark>& marks, std::uint64_t& breaksOut, CountBlock count,
                bool failAllocations) {
    reserveMarks(marks, (to - from) / kBlock + 1, failAllocations);
    std::uint64_t breaks = 0;
    bool lineStartedBefore = from == 0 || firstLineStart(text, from - kBlock, from, length) < from;
    for (std::size_t s = from; s < to; s += kBlock) {
        const std::size_t e = std::min(s + kBlock, to);
        const unsigned inBlock = e == s + kBlock && e < length
                                     ? count(text + s)
                                     : countBreaksBytewise(text, s, e, length);
        const bool wanted =
            (s / kBlock) % kBlocksPerStep == 0 || inBlock >= kDenseBreaks || !lineStartedBefore;
        // Two breaks in a block put a line start in it; with fewer, only looking tells.
        std::size_t start = e;
        if (inBlock == 0) {
            start = startsLine(text, s) ? s : e; // no break in the block: nothing to look for
        } else if (wanted || inBlock < 2) {
            start = firstLineStart(text, s, e, length);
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

unsigned piecesFor(std::size_t length, unsigned count) noexcept {
    if (count != 0) {
        return count;
    }
    return length >= kPiecesFrom ? LineIndexer::defaultHelpers() + 1 : 1;
}

} // namespace

// ---- LineIndexer ----

LineIndexer::LineIndexer(unsigned helpers, std::size_t smallestPiece, unsigned lastPieces)
    : helpers_(helpers)
    , smallestPiece_(std::max((smallestPiece + kBlock - 1) / kBlock * kBlock, kBlock))
    , lastPieces_(lastPieces == 0 ? helpers + 1 : lastPieces)
    , failAllocations_(failMarkAllocations) {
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
    // Asked once: the C library reads it from a file under /sys each time.
    static const unsigned cores = std::thread::hardware_concurrency();
    return cores > 1 ? cores - 1 : 0;
}

void LineIndexer::grew(const char* text, std::size_t length) {
    if (helpers_ == 0 || length == 0) {
        return;
    }
    // A piece ends only where the byte after it has arrived: it tells whether a last CR is a
    // break of its own.
    const std::size_t to = (length - 1) / kBlock * kBlock;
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
        indexPiece(piece.text, piece.length, piece.from, piece.to, piece.marks, piece.breaks,
                   countBlock, failAllocations_);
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
    if (length > 0 && !isBreakByte(text[length - 1])) {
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

LineText::LineText(ByteBuffer buffer, std::size_t offset, IndexPieces pieces)
    : buffer_(std::move(buffer))
    , offset_(offset) {
    const std::string_view all = text();
    const unsigned count = piecesFor(all.size(), pieces.count);
    LineIndexer indexer(pieces.onThreads ? count - 1 : 0, kBlock, count);
    LineIndex index = indexer.finish(all.data(), all.size());
    marks_ = std::move(index.marks);
    lines_ = index.lines;
}

LineText::LineText(ByteBuffer buffer, std::size_t offset, LineIndex index)
    : buffer_(std::move(buffer))
    , offset_(offset)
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

namespace {

// Position after the break that starts at `q`.
std::size_t pastBreak(const char* text, std::size_t q, std::size_t end) noexcept {
    if (text[q] == '\r' && q + 1 < end && text[q + 1] == '\n') {
        return q + 2;
    }
    return q + 1;
}

} // namespace

std::string_view LineText::line(std::size_t index) const noexcept {
    assert(index < size());
    const std::string_view all = text();
    const char* bytes = all.data();
    const std::size_t length = all.size();

    // The last mark at or before the line, then line by line from there.
    const LineMark* first = marks_.data();
    const LineMark* last = first + marks_.size();
    const LineMark* mark =
        std::upper_bound(first, last, std::uint64_t{index},
                         [](std::uint64_t line, const LineMark& m) { return line < m.line; }) -
        1;
    auto start = static_cast<std::size_t>(mark->offset);
    for (std::uint64_t at = mark->line; at < index; ++at) {
        start = pastBreak(bytes, findBreak(bytes, start, length), length);
    }
    // Where the next line has a mark of its own, this line ends at its break before that mark,
    // so a very long line is found without scanning it.
    std::size_t end = 0;
    if (mark + 1 < last && mark[1].line == index + 1) {
        end = static_cast<std::size_t>(mark[1].offset);
        if (!given_ && end > start && bytes[end - 1] == '\n') {
            --end;
        }
        if (!given_ && end > start && bytes[end - 1] == '\r') {
            --end;
        }
    } else {
        end = findBreak(bytes, start, length);
    }
    return {bytes + start, end - start};
}

LineText::Reader::Reader(const LineText& text, std::size_t first) noexcept
    : text_(&text)
    , index_(first) {
    if (first < text.size()) {
        offset_ = static_cast<std::size_t>(text.line(first).data() - text.text().data());
    }
}

std::string_view LineText::Reader::next() noexcept {
    assert(index_ < text_->size());
    if (text_->given_) {
        // Lines given one by one may hold breaks of their own: only the marks tell them apart.
        return text_->line(index_++);
    }
    const std::string_view all = text_->text();
    const char* bytes = all.data();
    const std::size_t length = all.size();
    const std::size_t start = offset_;
    const std::size_t end = findBreak(bytes, start, length);
    offset_ = end < length ? pastBreak(bytes, end, length) : length;
    ++index_;
    return {bytes + start, end - start};
}

std::vector<unsigned> countBlockEveryWay(const char* block) {
    std::vector<unsigned> counts{countBreaksBytewise(block, 0, kBlock, kBlock + 1)};
#ifdef VANTREL_SSE2
    counts.push_back(countBlockSse2(block));
#endif
#ifdef VANTREL_AVX2_AT_RUN_TIME
    if (__builtin_cpu_supports("avx2")) {
        counts.push_back(countBlockAvx2(block));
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

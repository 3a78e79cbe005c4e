// Building the line index: a piece of the text at a time, a block of 512 bytes at a time, on
// helper threads while the text arrives, the pieces' marks joined in the order of the text. The
// place of a block's first line is looked for only where the block gets a mark.
#include "entries/line_indexer.h"

#include "entries/fault_points.h"
#include "entries/helper_threads.h"
#include "entries/line_breaks.h"
#include "entries/line_index_testing.h"
#include "entries/processor_cores.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

namespace vantrel {

namespace {

// When a block gets a mark; see LineIndex.
constexpr std::size_t kBlocksPerStep = 8;
constexpr unsigned kDenseBreaks = 32;

thread_local bool failMarkAllocations = false;

void reserveMarks(Buffer<LineMark>& marks, std::size_t count, bool fail) {
    if (count > marks.capacity()) {
        if (fail) {
            throw std::bad_alloc();
        }
        marks.reserve(count);
    }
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

} // namespace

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
            startHelpers(threads_, helpers_, [this] { runPieces(); });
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

FailMarkAllocationsOnThisThread::FailMarkAllocationsOnThisThread() {
    failMarkAllocations = true;
}

FailMarkAllocationsOnThisThread::~FailMarkAllocationsOnThisThread() {
    failMarkAllocations = false;
}

} // namespace vantrel

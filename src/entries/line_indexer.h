// The sparse index of where the lines of a text start, and the indexer that builds it on helper
// threads while the text is still arriving. The line breaks are those of line_text.h.
#pragma once

#include "entries/byte_buffer.h"
#include "entries/text_form.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace vantrel {

// Where line `line` (from 0) starts in the text.
struct LineMark {
    std::uint64_t line = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const LineMark&, const LineMark&) = default;
};

// The index of a text. The text is cut into blocks of 512 bytes; a block gets a mark at the first
// line that starts in it when it is the first of eight (every 4 KiB), when it holds 32 breaks or
// more, or when no line started in the block before it (a long line ended in it). Last comes a
// mark at the end of the text for the line after the last. Each mark depends only on the bytes
// around its block, so pieces of a text indexed apart, in any number and on any threads, join
// into the very index of the whole; and finding any line scans at most about 4 KiB and steps
// over at most 729 breaks, while the marks cost at most 16 bytes per 512 of text (3 %).
struct LineIndex {
    Buffer<LineMark> marks;
    std::uint64_t lines = 0;
};

// Builds the index of a text while the text is still arriving: each part that arrives is
// indexed on helper threads while the next one is read, and the pieces' marks join the index as
// the pieces finish; finish() indexes the rest and gives the index of the whole. Whoever owns the
// text's buffer calls hold() before it moves the buffer, and must destroy the indexer before the
// buffer. The helpers stop and are joined when the indexer goes, also when an exception leaves the
// owner's scope.
class LineIndexer {
public:
    // `helpers` threads beside the calling one, started with the first part that is worth
    // handing out; 0 indexes everything on the calling thread, in finish(). Parts of the text are
    // handed out in pieces of at least `smallestPiece` bytes (rounded to the blocks of the
    // index), what is left at the end in at most `lastPieces` (0: one for each thread).
    // `form` is how the text is held; in UTF-16 every length given is even.
    explicit LineIndexer(unsigned helpers = defaultHelpers(),
                         std::size_t smallestPiece = std::size_t{1} << 20, unsigned lastPieces = 0,
                         TextForm form = TextForm::Utf8);
    LineIndexer(const LineIndexer&) = delete;
    LineIndexer& operator=(const LineIndexer&) = delete;
    ~LineIndexer();

    // Threads worth starting beside the calling one: one for each further core, at least one.
    static unsigned defaultHelpers() noexcept;

    // The text, at `text` now (it may have moved since the last call), has `length` bytes so
    // far.
    void grew(const char* text, std::size_t length);
    // Waits until no helper reads the text any more; the owner may then move it.
    void hold();
    // The text is whole, `length` bytes at `text`: the index of all of it. Rethrows what
    // indexing a piece threw (std::bad_alloc).
    [[nodiscard]] LineIndex finish(const char* text, std::size_t length);

private:
    // A piece of the text and, once indexed, its marks with lines counted from its start.
    struct Piece {
        const char* text;
        std::size_t length; // of the text as far as it had arrived
        std::size_t from;
        std::size_t to;
        Buffer<LineMark> marks;
        std::uint64_t breaks = 0;
        std::exception_ptr failure;
        bool indexed = false;
    };
    void handOut(const char* text, std::size_t length, std::size_t to, unsigned count);
    void runPieces();
    void runOnePiece(std::unique_lock<std::mutex>& lock);
    // Moves the marks of the indexed pieces that follow the joined ones into the index, one piece
    // after the other on the calling thread, unless another thread does so already; only one
    // thread joins at a time.
    void joinIndexed(std::unique_lock<std::mutex>& lock);
    // Puts the marks of `piece`, the one after the joined ones, into the index, lines counted
    // from the text's start, and frees them.
    void join(Piece& piece);

    unsigned helpers_;
    TextForm form_;
    std::size_t smallestPiece_;
    unsigned lastPieces_;
    // Made while a FailMarkAllocationsOnThisThread lived on the creating thread: every allocation
    // for its marks fails, on any thread.
    bool failAllocations_;
    // Made on a thread that does a read-in's work: so do the helpers (see fault_points.h).
    bool readIn_;
    std::size_t handedOut_ = 0; // the text before this is in pieces
    std::mutex mutex_;
    // A plain condition variable and a flag rather than std::jthread's stop token: the stop
    // token's wait of condition_variable_any hung the helpers under MinGW-w64's threads.
    std::condition_variable changed_;
    bool stopping_ = false;    // guarded by mutex_: the helpers end once no piece is left
    std::deque<Piece> pieces_; // in the order of the text
    std::size_t nextToRun_ = 0;
    std::size_t finished_ = 0;
    // The index of the pieces before joined_, built while the rest is indexed, so that little is
    // left to join once the text is whole; only the joining thread touches it meanwhile.
    LineIndex index_;
    std::size_t joined_ = 0;
    bool joining_ = false;
    std::exception_ptr joinFailure_;
    std::vector<std::jthread> threads_; // last: joined before the pieces go
};

} // namespace vantrel

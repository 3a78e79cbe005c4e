// The lines of a text: one buffer of bytes plus a sparse index of where lines start, never one
// string or even one offset per line. A file of 40 million lines costs its own size and a few
// megabytes, and any line is found by scanning at most a few kilobytes.
//
// A line break is CR LF, LF alone or CR alone; every empty line between two breaks is a line,
// and a break at the very end of the text gives no empty last line. Lines keep every other
// byte, zero bytes included.
//
// A text is held in the form its file had: UTF-8 (or bytes as they are), or UTF-16 code units,
// which are indexed as units and converted to UTF-8 only when a line is asked for. Offsets are in
// bytes of the text as held.
#pragma once

#include "entries/byte_buffer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vantrel {

// How a text's bytes are held. In UTF-16 each break is one code unit (two for CR LF), a line is
// converted to UTF-8 on its own (a surrogate pair never holds a break), an unpaired surrogate
// becomes U+FFFD, and an odd last byte is not part of the text.
enum class TextForm { Utf8, Utf16LE, Utf16BE };

// The bytes of a code unit in `form`.
constexpr std::size_t unitBytes(TextForm form) noexcept {
    return form == TextForm::Utf8 ? 1 : 2;
}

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

// How the index of a whole text is built: in `count` pieces (0: one for each core where the
// text is large, one piece for a small text), on threads or one after the other on the calling
// thread. Every way gives the same index; tests and fuzzing force each.
struct IndexPieces {
    unsigned count = 0;
    bool onThreads = true;
};

class LineText {
public:
    LineText() = default;
    // Splits the text held in `buffer` from `offset` on into lines.
    explicit LineText(ByteBuffer buffer, std::size_t offset = 0, IndexPieces pieces = {},
                      TextForm form = TextForm::Utf8);
    // The text held in `buffer` from `offset` on, with its index, built by a LineIndexer of the
    // same form.
    LineText(ByteBuffer buffer, std::size_t offset, LineIndex index,
             TextForm form = TextForm::Utf8);
    // Lines given one by one, each exactly as given: a CR or LF byte in one is part of that
    // line, not a break (an entry may hold either). Each line has a mark of its own, which is
    // fine for the few lines this is meant for.
    static LineText fromLines(std::span<const std::string> lines);

    [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(lines_); }
    [[nodiscard]] bool empty() const noexcept { return lines_ == 0; }
    [[nodiscard]] TextForm form() const noexcept { return form_; }
    // Line `index`, from 0, without its break, in UTF-8: a copy.
    [[nodiscard]] std::string line(std::size_t index) const;
    // At least the first `bytes` bytes of line `index` in UTF-8, or all of it where it is
    // shorter: a view into the text where it is held as UTF-8, else converted into `scratch`,
    // which the view then points into. Of a long line, converts at most `bytes` + 2 code units.
    [[nodiscard]] std::string_view linePrefix(std::size_t index, std::size_t bytes,
                                              std::string& scratch) const;
    // Line `index`, from 0, without its break, as held: UTF-8 bytes, or code units in form().
    // A view into the text.
    [[nodiscard]] std::string_view heldLine(std::size_t index) const noexcept;
    // The text as held, breaks included; for lines given one by one, their bytes one after the
    // other. An odd last byte of UTF-16 is no code unit, and not part of it.
    [[nodiscard]] std::string_view held() const noexcept {
        const std::string_view all = buffer_.view().substr(offset_);
        return all.substr(0, all.size() / unitBytes(form_) * unitBytes(form_));
    }
    // The whole text in UTF-8, breaks included: a copy, for tests.
    [[nodiscard]] std::string utf8Text() const;
    // The index, for tests that hold one way of building it to another.
    [[nodiscard]] std::span<const LineMark> marks() const noexcept {
        return {marks_.data(), marks_.size()};
    }

    // Reads lines one after the other from a given line on, each for the cost of its own bytes,
    // where line() looks every line up afresh. The text must outlive it and stay unchanged.
    class Reader {
    public:
        Reader(const LineText& text, std::size_t first) noexcept;
        // At least the first `bytes` bytes of the next line in UTF-8, as linePrefix() gives them;
        // only while lines are left. The view lasts until the next call.
        [[nodiscard]] std::string_view next(std::size_t bytes = std::string_view::npos);

    private:
        const LineText* text_;
        std::size_t index_;
        std::size_t offset_ = 0; // where the next line starts
        std::string scratch_;
    };

private:
    // Where line `index` starts and ends in held().
    struct Span {
        std::size_t start;
        std::size_t end;
    };
    [[nodiscard]] Span span(std::size_t index) const noexcept;
    // At least the first `bytes` bytes of the UTF-8 of the held bytes of `span`.
    [[nodiscard]] std::string_view utf8Prefix(Span span, std::size_t bytes,
                                              std::string& scratch) const;

    ByteBuffer buffer_;
    std::size_t offset_ = 0;
    TextForm form_ = TextForm::Utf8;
    std::uint64_t lines_ = 0;
    Buffer<LineMark> marks_;
    // Built by fromLines(): every line has a mark, and a line ends where the next one starts,
    // with no break between them.
    bool given_ = false;
};

// For tests: the breaks of the 512 bytes at `block` (the unit after them is read too) held in
// `form`, as each way of counting that this processor has counts them, unit by unit first.
[[nodiscard]] std::vector<unsigned> countBlockEveryWay(const char* block,
                                                       TextForm form = TextForm::Utf8);

// For tests: while one lives, every allocation for the marks of an index whose indexer is made on
// the thread that created it throws std::bad_alloc, on whichever thread indexes, as when memory
// runs out.
class FailMarkAllocationsOnThisThread {
public:
    FailMarkAllocationsOnThisThread();
    FailMarkAllocationsOnThisThread(const FailMarkAllocationsOnThisThread&) = delete;
    FailMarkAllocationsOnThisThread& operator=(const FailMarkAllocationsOnThisThread&) = delete;
    ~FailMarkAllocationsOnThisThread();
};

} // namespace vantrel

// The byte-order mark, and UTF-16 to UTF-8 with fast paths for runs of ASCII and of code units
// that are no surrogates; large pieces are converted by a crew of helper threads beside the read.
#include "entries/text_encoding.h"

#include "entries/sse2.h"
#include "entries/utf8.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vantrel {

DetectedEncoding detectEncoding(std::string_view bytes) noexcept {
    if (bytes.starts_with("\xFF\xFE")) {
        return {Encoding::Utf16LE, 2};
    }
    if (bytes.starts_with("\xFE\xFF")) {
        return {Encoding::Utf16BE, 2};
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        return {Encoding::Utf8WithMark, 3};
    }
    return {Encoding::Utf8, 0};
}

namespace {

#ifdef VANTREL_SSE2
// The UTF-8 of four code points below 10000 (in 32-bit lanes), each in the low bytes of its lane
// as they go to memory on this little-endian processor; `length` gets each one's byte count.
__m128i utf8OfFour(__m128i u, __m128i& length) noexcept {
    const auto lane = [](int v) {
        return _mm_set1_epi32(v);
    };
    const __m128i two = _mm_cmpgt_epi32(u, lane(0x7F));    // two bytes or more
    const __m128i three = _mm_cmpgt_epi32(u, lane(0x7FF)); // three bytes
    const __m128i low6 = _mm_or_si128(_mm_and_si128(u, lane(0x3F)), lane(0x80));
    const __m128i mid6 = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(u, 6), lane(0x3F)), lane(0x80));
    const __m128i asTwo =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 6), lane(0xC0)), _mm_slli_epi32(low6, 8));
    const __m128i asThree =
        _mm_or_si128(_mm_or_si128(_mm_srli_epi32(u, 12), lane(0xE0)),
                     _mm_or_si128(_mm_slli_epi32(mid6, 8), _mm_slli_epi32(low6, 16)));
    const __m128i multi =
        _mm_or_si128(_mm_and_si128(three, asThree), _mm_andnot_si128(three, asTwo));
    length = _mm_sub_epi32(_mm_sub_epi32(lane(1), two), three); // the masks are -1 where true
    return _mm_or_si128(_mm_and_si128(two, multi), _mm_andnot_si128(two, u));
}

// Writes the UTF-8 of eight code units that are no surrogates, each a code point of its own of
// one to three bytes. Each is stored as four bytes and the cursor moves on by its length, so
// `out` needs one byte of room beyond the text.
char* putEightBmp(__m128i units, char* out) noexcept {
    alignas(16) std::uint32_t bytes[8];
    alignas(16) std::uint32_t lengths[8];
    __m128i length;
    const __m128i zero = _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes),
                    utf8OfFour(_mm_unpacklo_epi16(units, zero), length));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths), length);
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes + 4),
                    utf8OfFour(_mm_unpackhi_epi16(units, zero), length));
    _mm_store_si128(reinterpret_cast<__m128i*>(lengths + 4), length);
    for (int i = 0; i < 8; ++i) {
        std::memcpy(out, &bytes[i], 4);
        out += lengths[i];
    }
    return out;
}
#endif

// Converts the UTF-16 text `bytes` to UTF-8 at `out`, which has room for three bytes a code
// unit and one more; gives the number of bytes written. The `Wide` way writes up to three bytes
// beyond what it gives; the other writes exactly what it gives.
template <bool BigEndian, bool Wide = true>
std::size_t utf16ToUtf8(std::string_view bytes, char* out) noexcept {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t units = bytes.size() / 2;
    const auto unitAt = [data](std::size_t k) -> char32_t {
        const unsigned char a = data[2 * k];
        const unsigned char b = data[2 * k + 1];
        return BigEndian ? char32_t{a} << 8 | b : char32_t{b} << 8 | a;
    };
    char* cursor = out;
    std::size_t k = 0;
    while (k < units) {
#ifdef VANTREL_SSE2
        // Eight code units are tested at once. Most text is ASCII: eight units below 80 become
        // eight bytes at once. Without a surrogate among them (CJK, say), each unit is a code
        // point of its own, and needs no look at its neighbours.
        if (Wide && k + 8 <= units) {
            __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * k));
            if constexpr (BigEndian) {
                chunk = _mm_or_si128(_mm_slli_epi16(chunk, 8), _mm_srli_epi16(chunk, 8));
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(chunk, _mm_set1_epi16(-128)),
                                                  _mm_setzero_si128())) == 0xFFFF) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor),
                                 _mm_packus_epi16(chunk, chunk));
                cursor += 8;
                k += 8;
                continue;
            }
            const __m128i top = _mm_and_si128(chunk, _mm_set1_epi16(static_cast<short>(0xF800)));
            if (_mm_movemask_epi8(
                    _mm_cmpeq_epi16(top, _mm_set1_epi16(static_cast<short>(0xD800)))) == 0) {
                cursor = putEightBmp(chunk, cursor);
                k += 8;
                continue;
            }
        }
#endif
        const char32_t unit = unitAt(k);
        char32_t codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            if (unit <= 0xDBFF && k + 1 < units && unitAt(k + 1) >= 0xDC00 &&
                unitAt(k + 1) <= 0xDFFF) {
                codePoint = 0x10000 + ((unit - 0xD800) << 10) + (unitAt(k + 1) - 0xDC00);
                ++k;
            } else {
                codePoint = 0xFFFD; // an unpaired surrogate
            }
        }
        cursor += encodeUtf8(codePoint, cursor);
        ++k;
    }
    return static_cast<std::size_t>(cursor - out);
}

template <bool BigEndian> char32_t unitAt(const unsigned char* data, std::size_t k) noexcept {
    const unsigned char a = data[2 * k];
    const unsigned char b = data[2 * k + 1];
    return BigEndian ? char32_t{a} << 8 | b : char32_t{b} << 8 | a;
}

constexpr bool isHighSurrogate(char32_t u) noexcept {
    return u >= 0xD800 && u <= 0xDBFF;
}

constexpr bool isLowSurrogate(char32_t u) noexcept {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The length of the UTF-8 that utf16ToUtf8() makes of `units` code units: three bytes a unit,
// less one for each below 800 and one more for each below 80, and two less for each pair of
// surrogates (four bytes for two units); an unpaired surrogate becomes U+FFFD, three bytes.
template <bool BigEndian>
std::size_t utf8LengthOf(const unsigned char* data, std::size_t units) noexcept {
    std::size_t length = 3 * units;
    std::size_t k = 0;
#ifdef VANTREL_SSE2
    // Each compare gives -1 in a lane where it holds; a lane loses at most 4 a step, so that
    // 8000 steps fit in its 16 bits.
    const auto unitsAt = [data](std::size_t at) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 2 * at));
        if constexpr (BigEndian) {
            x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        }
        return x;
    };
    const auto bits = [](int b) {
        return _mm_set1_epi16(static_cast<short>(b));
    };
    while (k + 9 <= units) {
        __m128i less = _mm_setzero_si128();
        for (int steps = 0; steps < 8000 && k + 9 <= units; ++steps, k += 8) {
            const __m128i x = unitsAt(k);
            const __m128i next = unitsAt(k + 1);
            const __m128i below80 = _mm_cmpeq_epi16(_mm_and_si128(x, bits(0xFF80)), bits(0));
            const __m128i below800 = _mm_cmpeq_epi16(_mm_and_si128(x, bits(0xF800)), bits(0));
            const __m128i pair =
                _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(x, bits(0xFC00)), bits(0xD800)),
                              _mm_cmpeq_epi16(_mm_and_si128(next, bits(0xFC00)), bits(0xDC00)));
            less = _mm_add_epi16(less, _mm_add_epi16(below80, below800));
            less = _mm_add_epi16(less, _mm_add_epi16(pair, pair));
        }
        alignas(16) std::int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(less, bits(1)));
        length -= static_cast<std::size_t>(-(sums[0] + sums[1] + sums[2] + sums[3]));
    }
#endif
    for (; k < units; ++k) {
        const char32_t u = unitAt<BigEndian>(data, k);
        length -= u < 0x80 ? 2 : u < 0x800 ? 1 : 0;
        if (isHighSurrogate(u) && k + 1 < units && isLowSurrogate(unitAt<BigEndian>(data, k + 1))) {
            length -= 2;
        }
    }
    return length;
}

// Where `units` code units are cut into `parts` of about the same size, with no surrogate pair
// cut in two: part p is [cuts[p], cuts[p + 1]).
template <bool BigEndian>
std::vector<std::size_t> cutsOf(const unsigned char* data, std::size_t units, std::size_t parts) {
    std::vector<std::size_t> cuts{0};
    for (std::size_t p = 1; p < parts; ++p) {
        std::size_t cut = std::max(units * p / parts, cuts.back());
        if (cut > 0 && cut < units && isHighSurrogate(unitAt<BigEndian>(data, cut - 1)) &&
            isLowSurrogate(unitAt<BigEndian>(data, cut))) {
            ++cut;
        }
        cuts.push_back(cut);
    }
    cuts.push_back(units);
    return cuts;
}

// Converts a part of the units exactly into its place: all but its last few units the wide way,
// whose few bytes beyond land where those last units go, and those exactly, so that nothing is
// written into the next part's place.
template <bool BigEndian>
std::size_t partToUtf8(const unsigned char* data, std::size_t from, std::size_t to,
                       char* out) noexcept {
    std::size_t tail = to - std::min<std::size_t>(to - from, 8);
    if (tail > from && isHighSurrogate(unitAt<BigEndian>(data, tail - 1)) &&
        isLowSurrogate(unitAt<BigEndian>(data, tail))) {
        --tail;
    }
    const auto* bytes = reinterpret_cast<const char*>(data);
    const std::size_t head = utf16ToUtf8<BigEndian>({bytes + 2 * from, 2 * (tail - from)}, out);
    return head + utf16ToUtf8<BigEndian, false>({bytes + 2 * tail, 2 * (to - tail)}, out + head);
}

// How many of the code units in `data` can be converted now: all but a last high surrogate,
// which waits for the unit after it.
std::size_t readyUnits(const char* data, std::size_t units, bool bigEndian) noexcept {
    if (units == 0) {
        return 0;
    }
    const auto* last = reinterpret_cast<const unsigned char*>(data + 2 * (units - 1));
    const unsigned high = bigEndian ? last[0] : last[1];
    return high >= 0xD8 && high <= 0xDB ? units - 1 : units;
}

} // namespace

// A piece of at least this many code units goes to the crew, in parts of at least
// kUnitsPerPart each: smaller ones cost more in waking threads than they save.
constexpr std::size_t kUnitsForCrew = std::size_t{1} << 17;
constexpr std::size_t kUnitsPerPart = std::size_t{1} << 15;

// The helper threads that convert a large piece: each part's UTF-8 length first, on as many
// threads; then, once every place is known from the lengths before it, each part into its place.
class Utf16Decoder::Crew {
public:
    explicit Crew(unsigned helpers) {
        // Where the system starts fewer threads, the crew is smaller; with none, the decoder
        // converts on its own thread.
        try {
            for (unsigned k = 0; k < helpers; ++k) {
                threads_.emplace_back([this] { run(); });
            }
        } catch (const std::system_error&) {
        }
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        threads_.clear();
    }

    [[nodiscard]] std::size_t size() const noexcept { return threads_.size(); }

    // Starts converting `units` code units at `data` to `out`, which has room for three bytes a
    // unit and eight more.
    void start(const unsigned char* data, std::size_t units, char* out, bool bigEndian) {
        const std::size_t parts =
            std::clamp<std::size_t>(units / kUnitsPerPart, 1, threads_.size());
        std::vector<std::size_t> cuts =
            bigEndian ? cutsOf<true>(data, units, parts) : cutsOf<false>(data, units, parts);
        {
            const std::lock_guard lock(mutex_);
            data_ = data;
            out_ = out;
            bigEndian_ = bigEndian;
            cuts_ = std::move(cuts);
            places_.assign(parts + 1, 0);
            parts_ = parts;
            nextLength_ = 0;
            lengthsDone_ = 0;
            nextConvert_ = 0;
            converted_ = 0;
        }
        work_.notify_all();
    }

    // Waits for the piece started last; gives the bytes written.
    std::size_t wait() noexcept {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return converted_ == parts_; });
        return places_[parts_];
    }

private:
    // Lengths are needed of all parts but the last, whose conversion gives its own.
    bool lengthLeft() const noexcept { return nextLength_ + 1 < parts_; }
    bool conversionLeft() const noexcept {
        return lengthsDone_ + 1 >= parts_ && nextConvert_ < parts_;
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [this] { return stopping_ || lengthLeft() || conversionLeft(); });
            if (lengthLeft()) {
                measure(lock);
            } else if (conversionLeft()) {
                convert(lock);
            } else {
                return; // stopping, and nothing left to do
            }
        }
    }

    void measure(std::unique_lock<std::mutex>& lock) {
        const std::size_t p = nextLength_++;
        lock.unlock();
        const std::size_t from = cuts_[p];
        const std::size_t units = cuts_[p + 1] - from;
        const std::size_t length = bigEndian_ ? utf8LengthOf<true>(data_ + 2 * from, units)
                                              : utf8LengthOf<false>(data_ + 2 * from, units);
        lock.lock();
        places_[p + 1] = length;
        if (++lengthsDone_ + 1 == parts_) {
            for (std::size_t q = 1; q < parts_; ++q) {
                places_[q] += places_[q - 1];
            }
            work_.notify_all();
        }
    }

    void convert(std::unique_lock<std::mutex>& lock) {
        const std::size_t p = nextConvert_++;
        lock.unlock();
        const auto* bytes = reinterpret_cast<const char*>(data_);
        const std::size_t from = cuts_[p];
        const std::size_t to = cuts_[p + 1];
        char* at = out_ + places_[p];
        std::size_t written = 0;
        if (p + 1 == parts_) {
            // The last part may use the room beyond the text, and gives the length.
            const std::string_view part(bytes + 2 * from, 2 * (to - from));
            written = bigEndian_ ? utf16ToUtf8<true>(part, at) : utf16ToUtf8<false>(part, at);
        } else {
            (void)(bigEndian_ ? partToUtf8<true>(data_, from, to, at)
                              : partToUtf8<false>(data_, from, to, at));
        }
        lock.lock();
        if (p + 1 == parts_) {
            places_[parts_] = places_[p] + written;
        }
        if (++converted_ == parts_) {
            done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    bool stopping_ = false;
    // The piece, guarded by mutex_ (its bytes are read and written outside it).
    const unsigned char* data_ = nullptr;
    char* out_ = nullptr;
    bool bigEndian_ = false;
    std::vector<std::size_t> cuts_;   // part p is [cuts_[p], cuts_[p + 1])
    std::vector<std::size_t> places_; // where part p goes; places_[parts_] is the whole length
    std::size_t parts_ = 0;
    std::size_t nextLength_ = 0;
    std::size_t lengthsDone_ = 0;
    std::size_t nextConvert_ = 0;
    std::size_t converted_ = 0;
    std::vector<std::jthread> threads_; // last: joined before the rest goes
};

Utf16Decoder::Utf16Decoder(bool bigEndian, std::uint64_t expectedBytes, unsigned helpers)
    : bigEndian_(bigEndian)
    , helpers_(helpers) {
    out_.reserve(static_cast<std::size_t>(expectedBytes / 2 * 3 + 8));
}

Utf16Decoder::~Utf16Decoder() {
    settle();
}

void Utf16Decoder::feed(std::string_view bytes) {
    if (converting_) {
        settle();
        tellIndexer();
    }
    // Bytes held back from the last piece come first, joined with the start of this one.
    while (carried_ > 0 && !bytes.empty()) {
        const std::size_t take = std::min(carry_.size() - carried_, bytes.size());
        std::memcpy(carry_.data() + carried_, bytes.data(), take);
        carried_ += take;
        bytes.remove_prefix(take);
        const std::size_t ready = readyUnits(carry_.data(), carried_ / 2, bigEndian_);
        convert(carry_.data(), ready);
        carried_ -= 2 * ready;
        std::memmove(carry_.data(), carry_.data() + 2 * ready, carried_);
    }
    const std::size_t ready = readyUnits(bytes.data(), bytes.size() / 2, bigEndian_);
    if (ready >= kUnitsForCrew && helpers_ > 0 && !crew_) {
        crew_ = std::make_unique<Crew>(helpers_);
        if (crew_->size() == 0) {
            helpers_ = 0;
        }
    }
    if (ready >= kUnitsForCrew && helpers_ > 0) {
        makeRoom(ready);
        crew_->start(reinterpret_cast<const unsigned char*>(bytes.data()), ready,
                     out_.data() + out_.size(), bigEndian_);
        converting_ = true;
    } else {
        convert(bytes.data(), ready);
    }
    bytes.remove_prefix(2 * ready);
    std::memcpy(carry_.data() + carried_, bytes.data(), bytes.size());
    carried_ += bytes.size();
}

void Utf16Decoder::settle() noexcept {
    if (!converting_) {
        return;
    }
    converting_ = false;
    out_.grow(crew_->wait());
}

void Utf16Decoder::tellIndexer() {
    if (indexer_ != nullptr) {
        indexer_->grew(out_.data(), out_.size());
    }
}

ByteBuffer Utf16Decoder::finish() {
    settle();
    // A high surrogate left at the end is unpaired; an odd last byte is dropped.
    convert(carry_.data(), carried_ / 2);
    carried_ = 0;
    if (indexer_ != nullptr) {
        indexer_->hold(); // the block may move
    }
    out_.shrinkToFit();
    return std::move(out_);
}

void Utf16Decoder::makeRoom(std::size_t units) {
    // Three bytes a code unit is the most UTF-8 can take (a pair of two units takes four). What
    // is reserved but never written costs address space only, and is given back by finish().
    const std::size_t room = 3 * units + 8;
    if (out_.capacity() - out_.size() < room) {
        if (indexer_ != nullptr) {
            indexer_->hold(); // the block may move
        }
        out_.reserve(std::max(out_.size() + room, out_.capacity() * 2));
    }
}

void Utf16Decoder::convert(const char* data, std::size_t units) {
    makeRoom(units);
    const std::string_view bytes(data, 2 * units);
    char* at = out_.data() + out_.size();
    out_.grow(bigEndian_ ? utf16ToUtf8<true>(bytes, at) : utf16ToUtf8<false>(bytes, at));
    tellIndexer();
}

} // namespace vantrel

/*
 * Decodes 8-bit palette animations held in memory into 32-bit pixels. Opening copies the bytes and
 * walks the RIFF chunks once, which yields the format, the palette and the place of each video
 * frame; the first frame is then decoded to find the background. A frame may change just part of
 * the picture, so decoding keeps one picture of palette numbers and applies frames to it in order,
 * starting again from an empty one to go back. The stream list has to come before the movie list,
 * since frame chunks are picked by the stream's number.
 */
#include "platform/avi.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/resources.h"

namespace platform {
namespace {

constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_RLE8 = 1;
// Bounds the picture at 4096 x 4096, or 16,777,216 bytes, whatever size a file claims.
constexpr int MAX_SIDE = 4096;

DWORD Le32(const unsigned char* p)
{
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

WORD Le16(const unsigned char* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

bool Is(const unsigned char* p, const char* fourcc) { return std::memcmp(p, fourcc, 4) == 0; }

struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Calls each(head, body, size) for the chunks of [begin, end) in turn; false when a
// chunk runs past the end (the file is cut short) or each() says so.
template <class Each>
bool ForEachChunk(const std::vector<unsigned char>& bytes, std::size_t begin, std::size_t end, Each each)
{
    std::size_t pos = begin;
    // A head is a four-letter name and a length. With its eight bytes inside the range, end - body
    // below cannot wrap; fewer left-over bytes are ignored.
    while (pos + 8 <= end) {
        const unsigned char* head = &bytes[pos];
        std::size_t size = Le32(head + 4);
        std::size_t body = pos + 8;
        if (size > end - body || !each(head, body, size))
            return false;
        // An odd body is followed by a pad byte: 5 bytes at 108 put the next head at 114.
        pos = body + size + (size & 1);
    }
    return true;
}

}  // namespace

struct AviClip::Clip {
    std::vector<unsigned char> bytes;
    int width = 0;
    int height = 0;
    bool topDown = false;
    DWORD compression = BI_RLE8;
    DWORD usecPerFrame = 0;
    std::uint32_t palette[256] = {};
    std::vector<Span> frames;

    // The picture as built so far: palette numbers, bottom row first.
    std::vector<unsigned char> picture;
    // Index of the last frame applied to the picture; -1 while the picture is empty.
    int current = -1;
    unsigned char background = 0;

    bool Parse();
    bool ParseList(std::size_t begin, std::size_t end, int depth);
    bool ParseStreamList(std::size_t begin, std::size_t end);
    void ParseMovie(std::size_t begin, std::size_t end, int depth);
    void Apply(const Span& frame);
    void DecodeRle(const unsigned char* p, std::size_t n);
    void DecodePlain(const unsigned char* p, std::size_t n);

    // Number of the first video stream, -1 until one is found.
    int videoStream = -1;
    int streams = 0;
    DWORD headerUsec = 0;
    bool haveFormat = false;
};

bool AviClip::Clip::Parse()
{
    if (bytes.size() < 12 || !Is(&bytes[0], "RIFF") || !Is(&bytes[8], "AVI "))
        return false;
    // The RIFF length counts from byte 8. The smaller of it and the real length bounds the walk,
    // so a length that is too large leads to no reads past the buffer.
    std::size_t end = std::min<std::size_t>(bytes.size(), 8 + static_cast<std::size_t>(Le32(&bytes[4])));
    if (!ParseList(12, end, 0))
        return false;
    if (!haveFormat || frames.empty())
        return false;
    // The stream's own rate wins; the main header's is used when the stream gave none.
    if (usecPerFrame == 0)
        usecPerFrame = headerUsec;
    picture.assign(static_cast<std::size_t>(width) * height, 0);
    return true;
}

// Walks the chunks of a list: the header list, its stream lists and the movie list.
bool AviClip::Clip::ParseList(std::size_t begin, std::size_t end, int depth)
{
    // The first four bytes of a list are its kind, so its chunks begin at body + 4. Lists nested
    // too deep are skipped, which bounds the recursion without failing the file.
    return ForEachChunk(bytes, begin, end, [&](const unsigned char* head, std::size_t body, std::size_t size) {
        if (Is(head, "LIST") && size >= 4) {
            const unsigned char* kind = &bytes[body];
            if (Is(kind, "movi"))
                ParseMovie(body + 4, body + size, 0);
            else if (Is(kind, "strl"))
                return ParseStreamList(body + 4, body + size);
            else if (depth < 4)
                return ParseList(body + 4, body + size, depth + 1);
        } else if (Is(head, "avih") && size >= 40) {
            headerUsec = Le32(&bytes[body]);
        }
        return true;
    });
}

bool AviClip::Clip::ParseStreamList(std::size_t begin, std::size_t end)
{
    // Every stream list counts, sound too, because the digits in the frame chunks' names number
    // all the streams.
    int number = streams++;
    bool video = false;
    return ForEachChunk(bytes, begin, end, [&](const unsigned char* head, std::size_t body, std::size_t size) {
        const unsigned char* p = &bytes[body];
        if (Is(head, "strh") && size >= 48) {
            // The flag lasts until the next stream header, so a format chunk is read only after
            // the header that says it is video.
            video = Is(p, "vids") && videoStream < 0;
            if (video) {
                videoStream = number;
                DWORD scale = Le32(p + 20);
                DWORD rate = Le32(p + 24);
                // Rounded to the nearest microsecond: scale 1 and rate 15 give (1000000 + 7) / 15
                // = 66667. A zero rate leaves the main header's value to be used.
                if (rate != 0)
                    usecPerFrame = static_cast<DWORD>((1000000ull * scale + rate / 2) / rate);
            }
        } else if (Is(head, "strf") && video && size >= 40) {
            LONG w = static_cast<LONG>(Le32(p + 4));
            LONG h = static_cast<LONG>(Le32(p + 8));
            WORD bits = Le16(p + 14);
            compression = Le32(p + 16);
            DWORD used = Le32(p + 32);
            DWORD headerSize = Le32(p);
            // False here goes up through ParseList and fails the whole opening.
            if (bits != 8 || (compression != BI_RGB && compression != BI_RLE8))
                return false;
            // The range is checked before the sign is dropped, so the negation below cannot
            // overflow.
            if (w <= 0 || w > MAX_SIDE || h == 0 || h > MAX_SIDE || h < -MAX_SIDE)
                return false;
            if (h < 0 && compression != BI_RGB)
                return false;  // run-length frames are always bottom-up
            width = w;
            height = h < 0 ? -h : h;
            // A negative height means that the top row is stored first: -64 is 64 rows, top down.
            topDown = h < 0;
            if (used == 0 || used > 256)
                used = 256;
            if (headerSize < 40 || headerSize > size)
                return false;
            // Takes no more colours than the chunk holds: 64 bytes after the header give 16, even
            // when 256 are announced.
            std::size_t colours = std::min<std::size_t>(used, (size - headerSize) / 4);
            for (std::size_t i = 0; i < colours; ++i) {
                const unsigned char* q = p + headerSize + 4 * i;
                // Entries are stored blue, green, red; they become opaque 0xFFRRGGBB values.
                palette[i] = 0xFF000000u | (static_cast<std::uint32_t>(q[2]) << 16) |
                             (static_cast<std::uint32_t>(q[1]) << 8) | q[0];
            }
            // Filling the rest with opaque black gives each possible pixel byte a defined colour.
            for (std::size_t i = colours; i < 256; ++i)
                palette[i] = 0xFF000000u;
            haveFormat = true;
        }
        return true;
    });
}

// Frames are the stream's "NNdc" (compressed) and "NNdb" (plain) chunks, also
// inside "rec " lists; an empty one repeats the frame before.
void AviClip::Clip::ParseMovie(std::size_t begin, std::size_t end, int depth)
{
    // A movie cut short keeps the frames that are whole.
    ForEachChunk(bytes, begin, end, [&](const unsigned char* head, std::size_t body, std::size_t size) {
        if (Is(head, "LIST") && size >= 4 && depth < 2)
            ParseMovie(body + 4, body + size, depth + 1);
        else if (head[0] >= '0' && head[0] <= '9' && head[1] >= '0' && head[1] <= '9' && head[2] == 'd' &&
                 (head[3] == 'c' || head[3] == 'b') && (head[0] - '0') * 10 + (head[1] - '0') == videoStream)
            frames.push_back({body, size});
        // Chunks of other streams are passed over, and the walk goes on.
        return true;
    });
}

void AviClip::Clip::Apply(const Span& frame)
{
    if (frame.size == 0)
        return;
    if (compression == BI_RLE8)
        DecodeRle(&bytes[frame.offset], frame.size);
    else
        DecodePlain(&bytes[frame.offset], frame.size);
}

// Runs, absolute stretches, end of line, end of picture and moves; pixels that
// fall outside the picture are dropped.
void AviClip::Clip::DecodeRle(const unsigned char* p, std::size_t n)
{
    int x = 0;
    int y = 0;
    std::size_t i = 0;
    auto put = [&](unsigned char c) {
        if (x < width && y < height)
            picture[static_cast<std::size_t>(y) * width + x] = c;
        // The column advances for dropped pixels too, so a run past the right edge is cut off and
        // does not wrap to the next row.
        ++x;
    };
    while (i + 1 < n && y < height) {
        unsigned char count = p[i];
        unsigned char value = p[i + 1];
        i += 2;
        // A pair with a count is a run: 3, 7 writes three pixels of number 7. A zero count makes
        // the second byte a command or a literal length.
        if (count > 0) {
            for (int k = 0; k < count; ++k)
                put(value);
            continue;
        }
        if (value == 0) {
            x = 0;
            ++y;
        } else if (value == 1) {
            return;
        } else if (value == 2) {
            if (i + 1 >= n)
                return;
            // A move skips pixels, which keep what earlier frames left there: 0, 2, 5, 1 goes five
            // right and one row up.
            x += p[i];
            y += p[i + 1];
            i += 2;
        } else {
            // Literal pixels are cut to the bytes left in the frame. They are padded to an even
            // count, so three of them advance the input by four.
            std::size_t take = std::min<std::size_t>(value, n - i);
            for (std::size_t k = 0; k < take; ++k)
                put(p[i + k]);
            i += value + (value & 1);
        }
    }
}

void AviClip::Clip::DecodePlain(const unsigned char* p, std::size_t n)
{
    // Stored rows are padded to a multiple of four bytes: width 5 takes 8.
    std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~static_cast<std::size_t>(3);
    for (int row = 0; row < height; ++row) {
        std::size_t from = static_cast<std::size_t>(row) * stride;
        // A short frame leaves the remaining rows as the frame before had them.
        if (from >= n)
            break;
        int y = topDown ? height - 1 - row : row;
        std::size_t take = std::min<std::size_t>(width, n - from);
        std::memcpy(&picture[static_cast<std::size_t>(y) * width], p + from, take);
    }
}

AviClip::AviClip() = default;
AviClip::~AviClip() = default;

BOOL AviClip::Open(const void* data, std::size_t size)
{
    // Closing first means that a failed opening leaves no clip, not the old one.
    Close();
    auto clip = std::make_unique<Clip>();
    const auto* p = static_cast<const unsigned char*>(data);
    clip->bytes.assign(p, p + size);
    if (!clip->Parse())
        return FALSE;
    // The clip must be in place before the call below, because DecodeFrame works on the member.
    m_pClip = std::move(clip);
    std::vector<std::uint32_t> first(static_cast<std::size_t>(m_pClip->width) * m_pClip->height);
    DecodeFrame(0, first.data());
    // Rows are kept bottom first, so the last row's first pixel is the top left corner of the
    // first frame.
    m_pClip->background = m_pClip->picture[static_cast<std::size_t>(m_pClip->height - 1) * m_pClip->width];
    return TRUE;
}

BOOL AviClip::OpenResource(int nID)
{
    auto files = FindResourceFiles("AVI", nID);
    if (files.empty()) {
        Close();
        return FALSE;
    }
    return Open(files.front()->data, files.front()->size);
}

void AviClip::Close() { m_pClip.reset(); }
BOOL AviClip::IsOpen() const { return m_pClip != nullptr; }
int AviClip::GetFrameCount() const { return m_pClip ? static_cast<int>(m_pClip->frames.size()) : 0; }
int AviClip::GetWidth() const { return m_pClip ? m_pClip->width : 0; }
int AviClip::GetHeight() const { return m_pClip ? m_pClip->height : 0; }
DWORD AviClip::GetMicroSecPerFrame() const { return m_pClip ? m_pClip->usecPerFrame : 0; }

std::uint32_t AviClip::GetBackgroundColour() const
{
    return m_pClip ? m_pClip->palette[m_pClip->background] : 0;
}

// The caller's buffer must hold width x height pixels; they are written top row first. With
// bClearBackground, pixels of the background's palette number become 0, fully transparent, while
// another number with the same colour stays opaque.
BOOL AviClip::DecodeFrame(int n, std::uint32_t* pPixels, BOOL bClearBackground)
{
    if (!m_pClip || n < 0 || n >= GetFrameCount())
        return FALSE;
    Clip& c = *m_pClip;
    if (n < c.current || c.current < 0) {
        std::fill(c.picture.begin(), c.picture.end(), 0);
        c.current = -1;
    }
    // Going from frame 3 to 4 applies one frame, from 5 back to 2 applies 0, 1 and 2, and asking
    // for the current frame again applies none.
    while (c.current < n)
        c.Apply(c.frames[++c.current]);
    for (int y = 0; y < c.height; ++y) {
        const unsigned char* row = &c.picture[static_cast<std::size_t>(c.height - 1 - y) * c.width];
        std::uint32_t* out = pPixels + static_cast<std::size_t>(y) * c.width;
        for (int x = 0; x < c.width; ++x)
            out[x] = bClearBackground && row[x] == c.background ? 0u : c.palette[row[x]];
    }
    return TRUE;
}

}  // namespace platform

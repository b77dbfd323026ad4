// The animation clip reader on any bytes: a clip that opens has a sane size, and
// every frame decodes into width x height pixels, in order and out of order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/avi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    platform::AviClip clip;
    if (!clip.Open(data, size))
        return 0;
    const int w = clip.GetWidth(), h = clip.GetHeight(), n = clip.GetFrameCount();
    if (w <= 0 || h <= 0 || n <= 0) {
        std::fprintf(stderr, "opened with %d x %d and %d frames\n", w, h, n);
        std::abort();
    }
    // Exactly as many pixels as the clip says, so that a write past them is seen.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    const int frames = n < 16 ? n : 16;
    for (int i = 0; i < frames; ++i)
        clip.DecodeFrame(i, pixels.data(), i % 2);
    clip.DecodeFrame(0, pixels.data());
    clip.DecodeFrame(n - 1, pixels.data(), TRUE);
    clip.DecodeFrame(n, pixels.data());
    clip.DecodeFrame(-1, pixels.data());
    (void)clip.GetBackgroundColour();
    return 0;
}

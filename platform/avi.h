// Clips for the animation control: a RIFF AVI with one video stream of 8-bit
// palette frames, run-length encoded (BI_RLE8) or plain (BI_RGB). Frames that
// encode only their changes build on the frame before, so frames are decoded in
// order; asking for an earlier frame starts again from the first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/types.h"

namespace platform {

class AviClip {
public:
    AviClip();
    ~AviClip();
    AviClip(const AviClip&) = delete;
    AviClip& operator=(const AviClip&) = delete;

    // Reads a clip from memory (the bytes are copied). FALSE, and nothing open,
    // when they are not a clip of that kind.
    BOOL Open(const void* data, std::size_t size);
    // The program's resource of type "AVI" with that number.
    BOOL OpenResource(int nID);
    void Close();
    BOOL IsOpen() const;

    int GetFrameCount() const;
    int GetWidth() const;
    int GetHeight() const;
    DWORD GetMicroSecPerFrame() const;

    // The colour (0xFFRRGGBB) of the first frame's top left pixel: the background
    // that a control with a transparent background replaces by its parent's.
    std::uint32_t GetBackgroundColour() const;

    // Frame n into width x height pixels, top row first, as 0xAARRGGBB. With
    // bClearBackground the background's pixels come out fully transparent (0).
    BOOL DecodeFrame(int n, std::uint32_t* pPixels, BOOL bClearBackground = FALSE);

private:
    struct Clip;
    std::unique_ptr<Clip> m_pClip;
};

}  // namespace platform

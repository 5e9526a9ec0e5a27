// A repeating drop pattern: frame k after a reset is judged by character k mod L of the
// pattern; '-' drops the frame, any other character lets it pass. No pattern drops every frame;
// an empty pattern passes every frame.
//
// The Skipper does not copy the pattern: whoever sets it keeps the text alive and unchanged
// while it is in use.
#pragma once

#include "platform/support/SupportDefs.h"

class Skipper {
public:
    explicit Skipper(const char* pattern = nullptr);
    virtual ~Skipper() = default;

    void SetPattern(const char* newPattern);
    void Reset() { position = 0; }
    // True when the current frame is dropped; moves on to the next frame.
    bool Skip();

    const char* Pattern() const { return pattern; }

private:
    const char* pattern;
    int32 position = 0;
};

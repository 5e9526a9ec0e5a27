#include "capture/Skipper.h"

Skipper::Skipper(const char* initial) : pattern(initial) {}

void Skipper::SetPattern(const char* newPattern)
{
    pattern = newPattern;
    Reset();
}

bool Skipper::Skip()
{
    if (pattern == nullptr)
        return true;
    char judge = pattern[position];
    if (judge == '\0') {
        // Used up: start over; the first character judges this frame.
        judge = pattern[0];
        position = judge == '\0' ? 0 : 1;
    } else {
        position++;
    }
    return judge == '-';
}

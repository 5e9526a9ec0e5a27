/*
 * Looks up a wanted output type in the list a derived translator reports, stopping at the first
 * exact match.
 */
#include "platform/translation/BTranslator.h"

bool BTranslator::WritesType(uint32 outType) const
{
    if (outType == B_TRANSLATOR_ANY_TYPE)
        return true;
    int32 count = 0;
    const translation_format* formats = OutputFormats(&count);
    for (int32 i = 0; i < count; i++) {
        if (formats[i].type == outType)
            return true;
    }
    return false;
}

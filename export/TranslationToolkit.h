// The image formats of the platform's translators, as the Still menu offers them and as the
// exporter finds them again by MIME type.
#pragma once

#include "platform/support/SupportDefs.h"
#include "platform/translation/TranslationDefs.h"

class BFile;
class BInvoker;
class BMenu;

class TranslationToolkit {
public:
    TranslationToolkit() = delete;

    // One item per output format (other than fromType) of every translator that reads
    // fromType, carrying a `what` message with "be:translator", "be:type" and "be:mime",
    // aimed like target. The roster's error when its list cannot be read, else 0.
    static status_t AddTranslationItems(BMenu* menu, uint32 fromType, uint32 what,
                                        BInvoker* target);
    // Marks the first item whose "be:mime" equals mime (any case), after unmarking.
    static void MarkTranslationItem(BMenu* menu, const char* mime);
    // The first translator reading bitmaps that writes mime (any case): 0, or -1 for none.
    static int32 TranslatorForMIME(const char* mime, translator_id* id, uint32* type);
    // Gives file the MIME type of the translator's output format of that type.
    static status_t SetFileType(BFile* file, translator_id id, uint32 type);
};

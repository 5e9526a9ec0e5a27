// One translator: reads data of its input formats and writes its output formats. The roster
// owns its translators and hands sources to the ones that identify them.
#pragma once

#include "platform/translation/TranslationDefs.h"

class BMessage;
class BPositionIO;

class BTranslator {
public:
    virtual ~BTranslator() = default;

    virtual const char* TranslatorName() const = 0;
    virtual const char* TranslatorInfo() const = 0;
    virtual int32 TranslatorVersion() const = 0;

    // Arrays the translator keeps for its whole life.
    virtual const translation_format* InputFormats(int32* outCount) const = 0;
    virtual const translation_format* OutputFormats(int32* outCount) const = 0;

    // Whether the source, read from its current position, is data this translator can turn
    // into outType (B_TRANSLATOR_ANY_TYPE: its first output format). B_OK fills outInfo with
    // what the source is (outInfo->translator is the roster's to fill); B_NO_TRANSLATOR when
    // it is not, B_ILLEGAL_DATA when it looks like the translator's input but is damaged.
    // The source's position is left where it was.
    virtual status_t Identify(BPositionIO* source, const translation_format* format,
                              BMessage* ioExtension, translator_info* outInfo,
                              uint32 outType) = 0;

    // Writes the source, from its current position, as outType to the destination at its
    // current position.
    virtual status_t Translate(BPositionIO* source, const translator_info* info,
                               BMessage* ioExtension, uint32 outType,
                               BPositionIO* destination) = 0;

    // Whether outType is one this translator writes; B_TRANSLATOR_ANY_TYPE always is.
    bool WritesType(uint32 outType) const;
};

// The translators a program can use, by id, and the choice of one for a source and a wanted
// output type. Default() holds one image translator per format this build of FFmpeg can
// write (ImageEncoderTranslator); a missing encoder is simply not there.
//
// The roster and its translators do not change once shared, so threads may translate through
// one roster at the same time.
#pragma once

#include <memory>
#include <vector>

#include "platform/translation/BTranslator.h"
#include "platform/translation/TranslationDefs.h"

class BMessage;
class BPositionIO;

class BTranslatorRoster {
public:
    BTranslatorRoster() = default;
    ~BTranslatorRoster();
    BTranslatorRoster(const BTranslatorRoster&) = delete;
    BTranslatorRoster& operator=(const BTranslatorRoster&) = delete;

    // The program's roster, made on first use and kept for the program's life.
    static BTranslatorRoster* Default();

    // Takes the translator; its id is one more than the last one's (the first is 1).
    // B_BAD_VALUE for a null translator.
    status_t AddTranslator(BTranslator* translator, translator_id* outId = nullptr);

    // Every id, in roster order, in an array the caller frees with delete[] (nullptr when
    // there are none). B_BAD_VALUE for null arguments.
    status_t GetAllTranslators(translator_id** outList, int32* outCount) const;
    // Unknown ids give B_NO_TRANSLATOR, null arguments B_BAD_VALUE. The texts and formats
    // stay valid as long as the roster.
    status_t GetTranslatorInfo(translator_id id, const char** outName, const char** outInfo,
                               int32* outVersion) const;
    status_t GetInputFormats(translator_id id, const translation_format** outFormats,
                             int32* outCount) const;
    status_t GetOutputFormats(translator_id id, const translation_format** outFormats,
                              int32* outCount) const;

    // Picks, among the translators that write wantType (B_TRANSLATOR_ANY_TYPE: any), the one
    // that identifies the source with the highest quality times capability, the first in
    // roster order on a tie. Our translators know their input by its header, so the hints
    // change nothing. B_NO_TRANSLATOR when none takes the source, B_ILLEGAL_DATA when one
    // knew it as its input but found it damaged.
    status_t Identify(BPositionIO* source, BMessage* ioExtension, translator_info* outInfo,
                      uint32 hintType = 0, const char* hintMIME = nullptr,
                      uint32 wantType = B_TRANSLATOR_ANY_TYPE);

    // Writes the source as wantOutType into the destination. The extension message goes to
    // the translator; the image translators read nothing from it. With info, info->translator does
    // it (B_NO_TRANSLATOR when it is unknown or does not write that type); without, the
    // roster picks as Identify does.
    status_t Translate(BPositionIO* source, const translator_info* info, BMessage* ioExtension,
                       BPositionIO* destination, uint32 wantOutType, uint32 hintType = 0,
                       const char* hintMIME = nullptr);
    status_t Translate(translator_id id, BPositionIO* source, BMessage* ioExtension,
                       BPositionIO* destination, uint32 wantOutType);

private:
    using FormatList = const translation_format* (BTranslator::*)(int32*) const;

    BTranslator* TranslatorFor(translator_id id) const;
    // One of the translator's format lists: its input or its output formats.
    status_t GetFormats(translator_id id, FormatList list, const translation_format** outFormats,
                        int32* outCount) const;

    std::vector<std::unique_ptr<BTranslator>> translators;  // id i + 1 is translators[i]
};

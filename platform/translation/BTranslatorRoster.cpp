/*
 * Keeps translators in a vector whose order gives their ids, and passes identification and
 * translation on to them. Lookups by id go through TranslatorFor, which gives null for an unknown
 * id. Identify asks the translators that write the wanted type and keeps the best score; Translate
 * uses the translator the caller names, or runs Identify first when it gets no info. No lock is
 * taken, so translators must be added before threads share a roster.
 */
#include "platform/translation/BTranslatorRoster.h"

#include <cstdio>

#include "platform/support/BDataIO.h"
#include "platform/translation/ImageEncoderTranslator.h"

BTranslatorRoster::~BTranslatorRoster() = default;

BTranslatorRoster* BTranslatorRoster::Default()
{
    // A function's static is initialised once even when threads arrive together. The roster is
    // never deleted, so pointers into it hold until the program ends.
    static BTranslatorRoster* roster = [] {
        auto* made = new BTranslatorRoster;
        int32 count = 0;
        const ImageEncoderTranslator::Format* formats = ImageEncoderTranslator::KnownFormats(&count);
        for (int32 i = 0; i < count; i++) {
            // Create gives null when the format cannot be written, and that format then takes no
            // id. Without the PNG encoder, for example, BMP becomes id 2 instead of 3.
            if (std::unique_ptr<ImageEncoderTranslator> translator
                = ImageEncoderTranslator::Create(formats[i]))
                made->AddTranslator(translator.release());
        }
        return made;
    }();
    return roster;
}

status_t BTranslatorRoster::AddTranslator(BTranslator* translator, translator_id* outId)
{
    if (translator == nullptr)
        return B_BAD_VALUE;
    translators.emplace_back(translator);
    // The translator is already in the vector, so the new size is its id.
    if (outId != nullptr)
        *outId = static_cast<translator_id>(translators.size());
    return B_OK;
}

BTranslator* BTranslatorRoster::TranslatorFor(translator_id id) const
{
    // Id 0 stands for no translator. With six in the roster, ids 1 to 6 map to indexes 0 to 5, and
    // both 0 and 7 give null.
    if (id == 0 || id > translators.size())
        return nullptr;
    return translators[id - 1].get();
}

status_t BTranslatorRoster::GetAllTranslators(translator_id** outList, int32* outCount) const
{
    if (outList == nullptr || outCount == nullptr)
        return B_BAD_VALUE;
    *outCount = static_cast<int32>(translators.size());
    *outList = nullptr;
    if (translators.empty())
        return B_OK;
    *outList = new translator_id[translators.size()];
    for (size_t i = 0; i < translators.size(); i++)
        (*outList)[i] = static_cast<translator_id>(i + 1);
    return B_OK;
}

status_t BTranslatorRoster::GetTranslatorInfo(translator_id id, const char** outName,
                                              const char** outInfo, int32* outVersion) const
{
    if (outName == nullptr || outInfo == nullptr || outVersion == nullptr)
        return B_BAD_VALUE;
    BTranslator* translator = TranslatorFor(id);
    if (translator == nullptr)
        return B_NO_TRANSLATOR;
    *outName = translator->TranslatorName();
    *outInfo = translator->TranslatorInfo();
    *outVersion = translator->TranslatorVersion();
    return B_OK;
}

status_t BTranslatorRoster::GetInputFormats(translator_id id,
                                            const translation_format** outFormats,
                                            int32* outCount) const
{
    return GetFormats(id, &BTranslator::InputFormats, outFormats, outCount);
}

status_t BTranslatorRoster::GetOutputFormats(translator_id id,
                                             const translation_format** outFormats,
                                             int32* outCount) const
{
    return GetFormats(id, &BTranslator::OutputFormats, outFormats, outCount);
}

// Shared by GetInputFormats and GetOutputFormats. The member pointer names a virtual method, so
// the call reaches the derived translator's own list.
status_t BTranslatorRoster::GetFormats(translator_id id, FormatList list,
                                       const translation_format** outFormats,
                                       int32* outCount) const
{
    if (outFormats == nullptr || outCount == nullptr)
        return B_BAD_VALUE;
    BTranslator* translator = TranslatorFor(id);
    if (translator == nullptr)
        return B_NO_TRANSLATOR;
    *outFormats = (translator->*list)(outCount);
    return B_OK;
}

status_t BTranslatorRoster::Identify(BPositionIO* source, BMessage* ioExtension,
                                     translator_info* outInfo, uint32 /*hintType*/,
                                     const char* /*hintMIME*/, uint32 wantType)
{
    if (source == nullptr || outInfo == nullptr)
        return B_BAD_VALUE;
    status_t failure = B_NO_TRANSLATOR;
    // Starts below zero so that even a score of 0 beats having no candidate; a value still
    // negative at the end means that nothing was chosen.
    float best = -1.0f;
    for (size_t i = 0; i < translators.size(); i++) {
        BTranslator* translator = translators[i].get();
        if (!translator->WritesType(wantType))
            continue;
        // Each translator fills a fresh record, so one that fails or scores lower leaves the best
        // result in outInfo untouched.
        translator_info info{};
        status_t status = translator->Identify(source, nullptr, ioExtension, &info, wantType);
        if (status != B_OK) {
            // Damage seen by a translator that knew the data says more than "not mine".
            if (status != B_NO_TRANSLATOR && failure == B_NO_TRANSLATOR)
                failure = status;
            continue;
        }
        // The image translators all report 1.0 times 0.6 for their input. Their scores tie, and
        // the strict comparison keeps the first one that writes wantType.
        float score = info.quality * info.capability;
        if (score > best) {
            best = score;
            *outInfo = info;
            // The translator does not know its own id, so it is set after the copy.
            outInfo->translator = static_cast<translator_id>(i + 1);
        }
    }
    return best < 0.0f ? failure : B_OK;
}

status_t BTranslatorRoster::Translate(BPositionIO* source, const translator_info* info,
                                      BMessage* ioExtension, BPositionIO* destination,
                                      uint32 wantOutType, uint32 hintType, const char* hintMIME)
{
    if (source == nullptr || destination == nullptr)
        return B_BAD_VALUE;
    // Declared outside the branch because info may point at it until the translator has finished.
    translator_info found{};
    if (info == nullptr) {
        status_t status = Identify(source, ioExtension, &found, hintType, hintMIME, wantOutType);
        if (status != B_OK)
            return status;
        info = &found;
    }
    // Info from the caller is checked like any id: one whose translator field is still 0 ends in
    // B_NO_TRANSLATOR.
    BTranslator* translator = TranslatorFor(info->translator);
    if (translator == nullptr || !translator->WritesType(wantOutType))
        return B_NO_TRANSLATOR;
    return translator->Translate(source, info, ioExtension, wantOutType, destination);
}

status_t BTranslatorRoster::Translate(translator_id id, BPositionIO* source,
                                      BMessage* ioExtension, BPositionIO* destination,
                                      uint32 wantOutType)
{
    if (source == nullptr || destination == nullptr)
        return B_BAD_VALUE;
    BTranslator* translator = TranslatorFor(id);
    if (translator == nullptr || !translator->WritesType(wantOutType))
        return B_NO_TRANSLATOR;
    translator_info info{};
    // Only the named translator is asked, so its own status comes back unchanged and no other one
    // is tried in its place.
    status_t status = translator->Identify(source, nullptr, ioExtension, &info, wantOutType);
    if (status != B_OK)
        return status;
    info.translator = id;
    return translator->Translate(source, &info, ioExtension, wantOutType, destination);
}

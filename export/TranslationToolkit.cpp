/*
 * Builds and searches menus of image formats from what the translator roster reports. A format is
 * identified by a translator id together with a type code, while its MIME type is the name by
 * which a choice is found again. Menu items carry all three in their message, so marking an item
 * reads the message back instead of asking the roster. Both searches through the translators pass
 * over one whose formats cannot be read and go on with the next.
 */
#include "export/TranslationToolkit.h"

#include <strings.h>

#include "common/StorageToolkit.h"
#include "export/ExportDefs.h"
#include "platform/app/BInvoker.h"
#include "platform/app/BMessage.h"
#include "platform/interface/BMenu.h"
#include "platform/interface/BMenuItem.h"
#include "platform/translation/BTranslatorRoster.h"

namespace {

constexpr uint32 kBitmapType = 'bits';

// A translator whose input formats cannot be fetched counts as not reading the type, so callers
// simply skip it.
bool Reads(BTranslatorRoster* roster, translator_id id, uint32 type)
{
    const translation_format* formats = nullptr;
    int32 count = 0;
    if (roster->GetInputFormats(id, &formats, &count) != B_OK)
        return false;
    for (int32 i = 0; i < count; i++) {
        if (formats[i].type == type)
            return true;
    }
    return false;
}

// The translators' ids, freed when it goes.
struct TranslatorList {
    translator_id* ids = nullptr;
    int32 count = 0;
    // Must stay declared after ids and count: members are initialised in declaration order, and
    // the roster call in this one's initialiser fills the other two. Placed first, its results
    // would be overwritten by nullptr and 0.
    status_t status;
    explicit TranslatorList(BTranslatorRoster* roster)
        : status(roster->GetAllTranslators(&ids, &count))
    {
    }
    ~TranslatorList() { delete[] ids; }
};

}  // namespace

status_t TranslationToolkit::AddTranslationItems(BMenu* menu, uint32 fromType, uint32 what,
                                                 BInvoker* target)
{
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    TranslatorList list(roster);
    if (list.status < B_OK)
        return list.status;
    for (int32 t = 0; t < list.count; t++) {
        translator_id id = list.ids[t];
        if (!Reads(roster, id, fromType))
            continue;
        const translation_format* formats = nullptr;
        int32 count = 0;
        if (roster->GetOutputFormats(id, &formats, &count) != B_OK)
            continue;
        for (int32 i = 0; i < count; i++) {
            if (formats[i].type == fromType)
                continue;
            auto* message = new BMessage(what);
            message->AddInt32(translator_id_name, static_cast<int32>(id));
            // The message field is signed; the cast keeps the 32 bits of the type code, so a
            // reader casts back to uint32.
            message->AddInt32(translator_type_name, static_cast<int32>(formats[i].type));
            message->AddString(translator_mime_name, formats[i].MIME);
            auto* item = new BMenuItem(formats[i].name, message);
            if (target != nullptr) {
                item->SetTarget(target->Messenger());
                item->SetHandlerForReply(target->HandlerForReply());
            }
            // The menu takes over the item, and the item its message, so neither is deleted here.
            menu->AddItem(item);
        }
    }
    return 0;
}

void TranslationToolkit::MarkTranslationItem(BMenu* menu, const char* mime)
{
    if (menu == nullptr)
        return;
    // Unmarking comes before the null check, so a null mime leaves the menu with no marked item.
    if (BMenuItem* marked = menu->FindMarked())
        marked->SetMarked(false);
    if (mime == nullptr)
        return;
    for (int32 i = 0; i < menu->CountItems(); i++) {
        BMenuItem* item = menu->ItemAt(i);
        // An item without a message, such as a separator, is passed over.
        const char* itemMime = item->Message() != nullptr
                                   ? item->Message()->FindString(translator_mime_name)
                                   : nullptr;
        if (itemMime != nullptr && strcasecmp(itemMime, mime) == 0) {
            item->SetMarked(true);
            return;
        }
    }
}

// The outputs are written only on a match; after -1 they hold whatever the caller put there.
int32 TranslationToolkit::TranslatorForMIME(const char* mime, translator_id* id, uint32* type)
{
    if (mime == nullptr)
        return -1;
    BTranslatorRoster* roster = BTranslatorRoster::Default();
    TranslatorList list(roster);
    if (list.status < B_OK)
        return -1;
    for (int32 t = 0; t < list.count; t++) {
        if (!Reads(roster, list.ids[t], kBitmapType))
            continue;
        const translation_format* formats = nullptr;
        int32 count = 0;
        if (roster->GetOutputFormats(list.ids[t], &formats, &count) != B_OK)
            continue;
        for (int32 i = 0; i < count; i++) {
            // Bitmap output is left out, as a translator's own bitmap format is no image file
            // format. The first match in roster order wins when several translators write the same
            // MIME type.
            if (formats[i].type != kBitmapType && strcasecmp(formats[i].MIME, mime) == 0) {
                *id = list.ids[t];
                *type = formats[i].type;
                return 0;
            }
        }
    }
    return -1;
}

// Looks the MIME type up from the id and type pair, and returns -1 with the file untouched when
// the translator has no output format of that type.
status_t TranslationToolkit::SetFileType(BFile* file, translator_id id, uint32 type)
{
    const translation_format* formats = nullptr;
    int32 count = 0;
    status_t status = BTranslatorRoster::Default()->GetOutputFormats(id, &formats, &count);
    if (status < B_OK)
        return status;
    for (int32 i = 0; i < count; i++) {
        if (formats[i].type == type)
            return StorageToolkit::SetFileType(file, formats[i].MIME);
    }
    return -1;
}

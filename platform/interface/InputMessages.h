// The messages that carry input from the display server to a window's looper, built in one
// place so that the Qt server, the headless server and tests send exactly the same thing.
// Mouse messages go to the view under the pointer; key messages go to the window's preferred
// handler, which is its focus view.
#pragma once

#include "platform/app/BMessage.h"
#include "platform/interface/BPoint.h"

// Codes of the platform's own that only windows understand.
enum : uint32 {
    B_MENU_ITEM_CHOSEN = '_MIC',  // "be:item" int32: the id of the chosen menu item
    B_TAB_CHOSEN = '_TBC',        // "index" int32: the tab clicked in a tab view
    B_VIEW_EXPOSED = '_EXP',      // the view became visible on screen and must be drawn
    B_UPDATE_VIEWS = '_UPD',      // invalidated views wait for Draw
    B_SYNC_BARRIER = '_SNC',      // answered once every message before it was handled
};

class InputMessages {
public:
    static BMessage MouseDown(BPoint where, uint32 modifiers = 0, int32 clicks = 1,
                              int32 buttons = 1);
    static BMessage MouseMoved(BPoint where, uint32 modifiers = 0, int32 buttons = 1);
    static BMessage MouseUp(BPoint where, uint32 modifiers = 0);
    // bytes: the UTF-8 of the key, or one of the key codes of InterfaceDefs.h.
    static BMessage KeyDown(const char* bytes, uint32 modifiers = 0, int32 key = 0);
    static BMessage WindowResized(float width, float height);
    static BMessage WindowMoved(BPoint where);
    static BMessage MenuItemChosen(int32 itemId);
    static BMessage TabChosen(int32 index);

    static status_t FindPoint(const BMessage* message, const char* name, BPoint* point);
    static status_t AddPoint(BMessage* message, const char* name, BPoint point);
};

// While alive on a thread, modifiers() there answers with the "modifiers" of this message:
// windows open one around every input message they handle.
class InputScope {
public:
    explicit InputScope(const BMessage* message);
    ~InputScope();

    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;

private:
    const BMessage* previous;
};

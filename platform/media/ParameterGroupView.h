// The controls of one parameter group, top to bottom, its subgroups below under their names:
// a slider for a continuous parameter, a check box for an on/off one (kind B_ENABLE, two
// items), radio buttons for any other discrete one and a push button for a null one of kind
// B_BUTTON. The controls show the node's values when the view joins a window, and every change
// a control makes goes to the node at once.
//
// Ownership: the view shares the web with the other groups' views of the same theme view; the
// last of them deletes it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/interface/BView.h"

class BControl;
class BParameter;
class BParameterGroup;
class BParameterWeb;

class ParameterGroupView : public BView {
public:
    // The message every control sends: "parameter" (int32 id) and, for a radio button, "item"
    // (the value it stands for).
    enum { kParameterChanged = 'PGch' };

    // Sized to what the controls need, width as frame has it.
    ParameterGroupView(BRect frame, BParameterGroup* group, std::shared_ptr<BParameterWeb> web);
    ~ParameterGroupView() override;

    void AttachedToWindow() override;
    void Draw(BRect updateRect) override;
    void MessageReceived(BMessage* message) override;

    // Reads every control's value back from the node.
    void UpdateValues();

private:
    float AddGroup(BParameterGroup* group, float top, float indent);
    float AddParameter(BParameter* parameter, float top, float indent);
    void UpdateControl(BControl* control);

    // The names of subgroups, of null parameters and of radio button sets.
    struct Label {
        BRect frame;
        std::string text;
    };
    std::vector<Label> labels;
    std::shared_ptr<BParameterWeb> web;
};

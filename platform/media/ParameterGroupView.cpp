/*
 * Lays out one parameter group as controls and carries values both ways between them and the
 * parameters. The constructor walks the group once and gives the controls messages that hold a
 * parameter id; from then on that id, looked up in the shared web, is the only tie between the
 * two. Joining a window makes the view the target of its controls and reads the current values
 * into them. A control's message then arrives in MessageReceived, which writes the new value.
 * Reading and writing convert slider positions with the same step, so both directions have to
 * change together.
 */
#include "platform/media/ParameterGroupView.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/app/BMessage.h"
#include "platform/interface/BButton.h"
#include "platform/interface/BCheckBox.h"
#include "platform/interface/BRadioButton.h"
#include "platform/interface/BSlider.h"
#include "platform/media/BContinuousParameter.h"
#include "platform/media/BDiscreteParameter.h"
#include "platform/media/BParameterGroup.h"
#include "platform/media/BParameterWeb.h"

namespace {

constexpr float kMargin = 10;
constexpr float kIndent = 12;
constexpr float kLine = 20;
constexpr float kGap = 6;
constexpr rgb_color kBlack = {0, 0, 0, 255};

// A slider moves in whole steps: position n stands for minimum + n * step. A parameter with no
// step is given a hundred.
float StepOf(const BContinuousParameter* parameter)
{
    float range = parameter->MaxValue() - parameter->MinValue();
    if (parameter->ValueStep() > 0)
        return parameter->ValueStep();
    // A range of 10 without a step gives 0.1, hence a hundred steps. An empty range gives 1, so
    // dividing by the result stays possible.
    return range > 0 ? range / 100 : 1;
}

int32 StepsOf(const BContinuousParameter* parameter)
{
    float range = parameter->MaxValue() - parameter->MinValue();
    // Rounded to the nearest count, so the last position can lie past the maximum: a range of 10
    // with step 4 is 2.5 steps, which becomes 3, and position 3 stands for 12 above the minimum.
    // MessageReceived caps that.
    return range > 0 ? static_cast<int32>(std::floor(range / StepOf(parameter) + 0.5f)) : 0;
}

bool IsOnOff(const BDiscreteParameter* parameter)
{
    // The count matters as much as the kind: a check box is mapped to items 0 and 1, so both must
    // exist, and a third would be out of its reach.
    return strcmp(parameter->Kind(), B_ENABLE) == 0 && parameter->CountItems() == 2;
}

std::string LimitText(float value, const char* unit)
{
    char text[64];
    // With %g trailing zeros are dropped, so -60 in dB reads "-60 dB"; an empty unit leaves no
    // space behind the number.
    snprintf(text, sizeof(text), "%g%s%s", value, unit[0] != '\0' ? " " : "", unit);
    return text;
}

BMessage* ChangeMessage(const BParameter* parameter)
{
    // A new message for every call, because a radio button adds its own "item" to the one it gets.
    auto* message = new BMessage(ParameterGroupView::kParameterChanged);
    message->AddInt32("parameter", parameter->ID());
    return message;
}

}  // namespace

ParameterGroupView::ParameterGroupView(BRect frame, BParameterGroup* group,
                                       std::shared_ptr<BParameterWeb> sharedWeb)
    : BView(frame, group->Name(), B_FOLLOW_ALL, B_WILL_DRAW), web(std::move(sharedWeb))
{
    SetViewColor(kPanelBackground);
    // The layout takes its right edge from Bounds(), so the width must be final by now; only the
    // height is replaced afterwards.
    float bottom = AddGroup(group, kMargin, kMargin);
    ResizeTo(frame.Width(), bottom + kMargin);
}

ParameterGroupView::~ParameterGroupView() = default;

// Returns the y at which the next thing goes, and callers thread it through as top. Each level
// adds kIndent: a subgroup of the outermost group has its name at x 10 and its controls at 22.
float ParameterGroupView::AddGroup(BParameterGroup* group, float top, float indent)
{
    for (int32 i = 0; i < group->CountParameters(); i++)
        top = AddParameter(group->ParameterAt(i), top, indent);
    for (int32 i = 0; i < group->CountGroups(); i++) {
        BParameterGroup* sub = group->GroupAt(i);
        labels.push_back({BRect(indent, top, Bounds().right - kMargin, top + kLine - 4),
                          sub->Name()});
        top = AddGroup(sub, top + kLine, indent + kIndent);
    }
    return top;
}

float ParameterGroupView::AddParameter(BParameter* parameter, float top, float indent)
{
    float right = Bounds().right - kMargin;
    if (auto* continuous = dynamic_cast<BContinuousParameter*>(parameter)) {
        auto* slider = new BSlider(BRect(indent, top, right, top + 40), parameter->Name(),
                                   parameter->Name(), ChangeMessage(parameter), 0,
                                   StepsOf(continuous), B_BLOCK_THUMB, B_FOLLOW_LEFT_RIGHT);
        // Sent while the thumb moves, the message above when it is let go. Both have the same
        // form, so MessageReceived treats them alike.
        slider->SetModificationMessage(ChangeMessage(parameter));
        slider->SetLimitLabels(LimitText(continuous->MinValue(), parameter->Unit()).c_str(),
                               LimitText(continuous->MaxValue(), parameter->Unit()).c_str());
        slider->SetHashMarks(B_HASH_MARKS_BOTTOM);
        // One mark per position up to 11: 4 steps get 5 marks, 100 steps get 11, ten positions
        // apart.
        slider->SetHashMarkCount(std::min<int32>(StepsOf(continuous) + 1, 11));
        float height;
        // The height of 40 above is provisional; what the slider asks for replaces it and also
        // places the next control.
        slider->GetPreferredSize(nullptr, &height);
        slider->ResizeTo(right - indent, height);
        AddChild(slider);
        return top + height + kGap;
    }
    auto* discrete = dynamic_cast<BDiscreteParameter*>(parameter);
    if (discrete == nullptr && strcmp(parameter->Kind(), B_BUTTON) == 0) {
        auto* button = new BButton(BRect(indent, top, indent + 160, top + kLine + 2),
                                   parameter->Name(), parameter->Name(), ChangeMessage(parameter),
                                   B_FOLLOW_LEFT | B_FOLLOW_TOP);
        AddChild(button);
        return top + kLine + 2 + kGap;
    }
    if (discrete == nullptr) {
        labels.push_back({BRect(indent, top, right, top + kLine - 4), parameter->Name()});
        return top + kLine;
    }
    if (IsOnOff(discrete)) {
        AddChild(new BCheckBox(BRect(indent, top, right, top + kLine - 2), parameter->Name(),
                               parameter->Name(), ChangeMessage(parameter), B_FOLLOW_LEFT_RIGHT));
        return top + kLine + kGap;
    }
    // Radio buttons share a parent, which makes them one set.
    labels.push_back({BRect(indent, top, right, top + kLine - 4), parameter->Name()});
    float height = kLine * discrete->CountItems();
    // The buttons use the set's own coordinates, so they start at y 0 and end at right - indent,
    // the set's width. With three items the set runs from top + 20 to top + 79 and the next
    // control starts at top + 86.
    auto* set = new BView(BRect(indent, top + kLine, right, top + kLine + height - 1),
                          parameter->Name(), B_FOLLOW_LEFT_RIGHT, B_WILL_DRAW);
    set->SetViewColor(kPanelBackground);
    for (int32 i = 0; i < discrete->CountItems(); i++) {
        BMessage* message = ChangeMessage(parameter);
        message->AddInt32("item", discrete->ItemValueAt(i));
        float y = kLine * i;
        set->AddChild(new BRadioButton(BRect(kIndent, y, right - indent, y + kLine - 2),
                                       discrete->ItemNameAt(i), discrete->ItemNameAt(i), message,
                                       B_FOLLOW_LEFT_RIGHT));
    }
    AddChild(set);
    return top + kLine + height + kGap;
}

void ParameterGroupView::Draw(BRect /*updateRect*/)
{
    SetHighColor(kBlack);
    SetFontSize(12);
    for (const Label& label : labels)
        DrawString(label.text.c_str(), label.frame, B_ALIGN_LEFT);
}

void ParameterGroupView::AttachedToWindow()
{
    BView::AttachedToWindow();
    UpdateValues();
}

void ParameterGroupView::UpdateValues()
{
    // Depth first over every control, whatever box holds it.
    std::vector<BView*> todo = {this};
    while (!todo.empty()) {
        BView* view = todo.back();
        todo.pop_back();
        for (int32 i = 0; i < view->CountChildren(); i++)
            todo.push_back(view->ChildAt(i));
        if (auto* control = dynamic_cast<BControl*>(view))
            UpdateControl(control);
    }
}

void ParameterGroupView::UpdateControl(BControl* control)
{
    // Done before the early returns, so that a push button, or a control whose value can't be
    // read, still sends its changes here.
    control->SetTarget(this);
    int32 id;
    if (control->Message() == nullptr || control->Message()->FindInt32("parameter", &id) != B_OK)
        return;
    BParameter* parameter = web->ParameterForID(id);
    if (parameter == nullptr)
        return;
    // Room for two 4-byte values, of which only the first is shown. Fewer than 4 bytes leave the
    // control as it was.
    char value[8] = {};
    size_t size = sizeof(value);
    if (parameter->GetValue(value, &size, nullptr) != B_OK || size < 4)
        return;
    if (auto* continuous = dynamic_cast<BContinuousParameter*>(parameter)) {
        float number;
        memcpy(&number, value, sizeof(number));
        // The inverse of the sum in MessageReceived, rounded to the nearest position: with minimum
        // -60 and step 0.5, a value of -12.3 is 95.4 steps up and shows as position 95.
        control->SetValue(static_cast<int32>(
            std::floor((number - continuous->MinValue()) / StepOf(continuous) + 0.5f)));
        return;
    }
    auto* discrete = dynamic_cast<BDiscreteParameter*>(parameter);
    if (discrete == nullptr)
        return;
    int32 number;
    memcpy(&number, value, sizeof(number));
    int32 item;
    // An "item" marks a radio button, which is on when the parameter has its value. Without one
    // the control is a check box, on only for the second item's value.
    if (control->Message()->FindInt32("item", &item) == B_OK)
        control->SetValue(number == item ? 1 : 0);
    else
        control->SetValue(number == discrete->ItemValueAt(1) ? 1 : 0);
}

void ParameterGroupView::MessageReceived(BMessage* message)
{
    int32 id;
    if (message->what != kParameterChanged || message->FindInt32("parameter", &id) != B_OK) {
        BView::MessageReceived(message);
        return;
    }
    BParameter* parameter = web->ParameterForID(id);
    // Handled before "be:value" is looked for, since a press always writes 1 whatever value the
    // button reports.
    if (parameter != nullptr && parameter->Type() == BParameter::B_NULL_PARAMETER
        && strcmp(parameter->Kind(), B_BUTTON) == 0) {
        int32 pressed = 1;
        parameter->SetValue(&pressed, sizeof(pressed), 0);
        return;
    }
    int32 controlValue;
    if (parameter == nullptr || message->FindInt32("be:value", &controlValue) != B_OK)
        return;
    if (auto* continuous = dynamic_cast<BContinuousParameter*>(parameter)) {
        float number = continuous->MinValue() + controlValue * StepOf(continuous);
        // Needed when the range is no whole number of steps: from 0 to 10 with step 4, position 3
        // gives 12 and is written as 10.
        number = std::min(number, continuous->MaxValue());
        parameter->SetValue(&number, sizeof(number), 0);
        return;
    }
    auto* discrete = dynamic_cast<BDiscreteParameter*>(parameter);
    if (discrete == nullptr)
        return;
    int32 number;
    // A radio button's message names the value itself; a check box has only on or off, which picks
    // item 1 or item 0.
    if (message->FindInt32("item", &number) != B_OK)
        number = discrete->ItemValueAt(controlValue != 0 ? 1 : 0);
    parameter->SetValue(&number, sizeof(number), 0);
}

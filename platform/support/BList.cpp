/*
 * Implements the list on a vector of pointers, with range checks before indexed access, so that a
 * bad index gives false or null. Searches compare the pointers, not what they point to.
 */
#include "platform/support/BList.h"

#include <algorithm>

// count only reserves room; the list starts empty and grows beyond it as needed.
BList::BList(int32 count)
{
    items.reserve(count > 0 ? static_cast<size_t>(count) : 0);
}

bool BList::AddItem(void* item)
{
    items.push_back(item);
    return true;
}

bool BList::AddItem(void* item, int32 index)
{
    // index may equal CountItems(), which appends.
    if (index < 0 || index > CountItems())
        return false;
    items.insert(items.begin() + index, item);
    return true;
}

bool BList::RemoveItem(void* item)
{
    // Only the first match goes; further copies of the same pointer stay.
    auto it = std::find(items.begin(), items.end(), item);
    if (it == items.end())
        return false;
    items.erase(it);
    return true;
}

// Null can mean a bad index or a stored null pointer.
void* BList::RemoveItem(int32 index)
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    void* item = items[index];
    items.erase(items.begin() + index);
    return item;
}

void BList::MakeEmpty()
{
    items.clear();
}

void* BList::ItemAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return items[index];
}

void* BList::FirstItem() const
{
    return items.empty() ? nullptr : items.front();
}

void* BList::LastItem() const
{
    return items.empty() ? nullptr : items.back();
}

int32 BList::IndexOf(void* item) const
{
    auto it = std::find(items.begin(), items.end(), item);
    return it == items.end() ? -1 : static_cast<int32>(it - items.begin());
}

bool BList::HasItem(void* item) const
{
    return IndexOf(item) >= 0;
}

int32 BList::CountItems() const
{
    return static_cast<int32>(items.size());
}

bool BList::IsEmpty() const
{
    return items.empty();
}

void BList::DoForEach(bool (*func)(void* item))
{
    // func must not add or remove items here, as that would invalidate the iterators of the loop.
    for (void* item : items) {
        if (func(item))
            return;
    }
}

void BList::DoForEach(bool (*func)(void* item, void* arg), void* arg)
{
    for (void* item : items) {
        if (func(item, arg))
            return;
    }
}

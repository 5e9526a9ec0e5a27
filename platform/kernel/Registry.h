// The id table behind ports, semaphores, threads and areas. Ids count up from 1 and are never
// reused; lookups hand out shared ownership so an object outlives a concurrent delete.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/support/SupportDefs.h"

template <typename T>
class Registry {
public:
    int32 Add(std::shared_ptr<T> object)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (nextId == INT32_MAX)
            return B_NO_MEMORY;
        int32 id = nextId++;
        objects.emplace(id, std::move(object));
        return id;
    }

    std::shared_ptr<T> Find(int32 id) const
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = objects.find(id);
        return it == objects.end() ? nullptr : it->second;
    }

    std::shared_ptr<T> Remove(int32 id)
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = objects.find(id);
        if (it == objects.end())
            return nullptr;
        std::shared_ptr<T> object = std::move(it->second);
        objects.erase(it);
        return object;
    }

    // Calls visit(id, object) under the table's lock until it returns true; gives that id or -1.
    template <typename Visit>
    int32 FindIf(Visit visit) const
    {
        std::lock_guard<std::mutex> guard(lock);
        for (const auto& [id, object] : objects) {
            if (visit(id, *object))
                return id;
        }
        return -1;
    }

private:
    mutable std::mutex lock;
    std::unordered_map<int32, std::shared_ptr<T>> objects;  // protected by lock
    int32 nextId = 1;                                        // protected by lock
};

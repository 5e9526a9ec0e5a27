/*
 * Maps private anonymous memory and keeps a record of it in one table, under the id the caller
 * gets. The record owns the mapping: create_area fills it in, the lookups read it, and delete_area
 * drops the table's reference, the last reference unmapping the pages.
 */
#include <sys/mman.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/kernel/OS.h"
#include "platform/kernel/Registry.h"

namespace {

struct Area {
    std::string name;
    void* address = nullptr;
    size_t size = 0;
    uint32 lock = 0;
    uint32 protection = 0;

    ~Area()
    {
        if (address != nullptr)
            munmap(address, size);
    }
};

Registry<Area>& Areas()
{
    // Never freed, so process exit does not unmap areas that threads may still be using.
    static Registry<Area>* areas = new Registry<Area>();
    return *areas;
}

}  // namespace

area_id create_area(const char* name, void** address, uint32 addressSpec, size_t size,
                    uint32 lock, uint32 protection)
{
    // With 4096-byte pages, 8192 passes and 5000 is refused, not rounded up.
    if (address == nullptr || size == 0 || size % B_PAGE_SIZE != 0)
        return B_BAD_VALUE;
    if (addressSpec != B_ANY_ADDRESS)
        return B_BAD_VALUE;  // only the kernel may choose where an area lies here
    // Pages are mapped readable even when B_READ_AREA is not given.
    int prot = PROT_READ | ((protection & B_WRITE_AREA) != 0 ? PROT_WRITE : 0);
    void* memory = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return B_NO_MEMORY;
    auto area = std::make_shared<Area>();
    area->name = name != nullptr ? name : "";
    area->address = memory;
    area->size = size;
    area->lock = lock;
    area->protection = protection;
    area_id id = Areas().Add(std::move(area));
    if (id >= 0)
        *address = memory;
    return id;
}

status_t delete_area(area_id id)
{
    return Areas().Remove(id) ? B_OK : B_BAD_VALUE;
}

area_id area_for(void* address)
{
    const uint8* at = static_cast<const uint8*>(address);
    int32 id = Areas().FindIf([at](int32, const Area& area) {
        const uint8* start = static_cast<const uint8*>(area.address);
        // The end is exclusive: 4096 bytes at 0x10000 take in 0x10fff but not 0x11000.
        return at >= start && at < start + area.size;
    });
    return id >= 0 ? id : B_ERROR;
}

status_t get_area_info(area_id id, area_info* info)
{
    if (info == nullptr)
        return B_BAD_VALUE;
    std::shared_ptr<Area> area = Areas().Find(id);
    if (!area)
        return B_BAD_VALUE;
    info->area = id;
    // Names are cut to 31 characters; strncpy leaves such a cut name unterminated, hence the next
    // line.
    strncpy(info->name, area->name.c_str(), sizeof(info->name) - 1);
    info->name[sizeof(info->name) - 1] = '\0';
    info->size = area->size;
    info->lock = area->lock;
    info->protection = area->protection;
    info->team = 1;
    info->address = area->address;
    return B_OK;
}

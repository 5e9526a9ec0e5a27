// Makes the roster's video input a node the test brings, the way a user picks a default input:
// a dormant node of the test's own, chosen for as long as this object lives.
#pragma once

#include <cstring>
#include <functional>

#include "platform/media/BMediaRoster.h"

class BMediaNode;

class ScopedVideoInput {
public:
    // make gives a new node, or null with *error set; the roster registers it.
    typedef std::function<BMediaNode*(status_t* error)> maker;

    explicit ScopedVideoInput(maker make) : make(std::move(make))
    {
        dormant_flavor_info flavor;
        strncpy(flavor.name, "Test input", sizeof(flavor.name) - 1);
        flavor.kinds = B_BUFFER_PRODUCER | B_PHYSICAL_INPUT;
        flavor.out_format_count = 1;
        flavor.out_formats[0].type = B_MEDIA_RAW_VIDEO;
        BMediaRoster* roster = BMediaRoster::Roster();
        if (roster->RegisterDormantNode(flavor, &Make, this, &info) == B_OK)
            roster->SetVideoInput(info);
    }
    ~ScopedVideoInput()
    {
        BMediaRoster* roster = BMediaRoster::Roster();
        roster->SetVideoInput(dormant_node_info());
        roster->UnregisterDormantNode(info);
    }
    ScopedVideoInput(const ScopedVideoInput&) = delete;
    ScopedVideoInput& operator=(const ScopedVideoInput&) = delete;

private:
    static BMediaNode* Make(const dormant_flavor_info&, void* cookie, status_t* error)
    {
        return static_cast<ScopedVideoInput*>(cookie)->make(error);
    }

    maker make;
    dormant_node_info info;
};

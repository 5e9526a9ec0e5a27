// What the whole-run benchmarks share in setting up their graph of nodes: a failure that ends
// the run with its reason (a benchmark that cannot set up measures nothing), and the
// connections they make and undo.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/media/BMediaRoster.h"

namespace bench {

[[noreturn]] inline void Fail(const char* what)
{
    fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    exit(1);
}

inline void Check(bool ok, const char* what)
{
    if (!ok)
        Fail(what);
}

// The connections a rig made, undone in the order they were made.
class NodeLinks {
public:
    // Connects the first free output of from to the first free input of to.
    void Connect(BMediaRoster* roster, const media_node& from, const media_node& to,
                 media_format wanted)
    {
        Link link;
        int32 count = 0;
        Check(roster->GetFreeOutputsFor(from, &link.output, 1, &count) == B_OK && count == 1,
              "no free output");
        Check(roster->GetFreeInputsFor(to, &link.input, 1, &count) == B_OK && count == 1,
              "no free input");
        Check(roster->Connect(link.output.source, link.input.destination, &wanted, &link.output,
                              &link.input) == B_OK,
              "not connected");
        links.push_back(link);
    }

    void DisconnectAll(BMediaRoster* roster)
    {
        for (const Link& link : links) {
            roster->Disconnect(link.output.node.node, link.output.source, link.input.node.node,
                               link.input.destination);
        }
        links.clear();
    }

private:
    struct Link {
        media_output output;
        media_input input;
    };
    std::vector<Link> links;
};

}  // namespace bench

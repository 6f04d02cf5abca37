#pragma once

#include "clap/events.h"

#include <cstdint>
#include <vector>

// Collects what the plug-in pushes during process or flush. Parameter values
// and gestures are kept as simple records; anything else is counted.
class ClapOutputEventList
{
public:
    struct Record
    {
        std::uint16_t type = 0;
        clap_id paramId = CLAP_INVALID_ID;
        double value = 0.0;
    };

    ClapOutputEventList();

    ClapOutputEventList (const ClapOutputEventList&) = delete;
    ClapOutputEventList& operator= (const ClapOutputEventList&) = delete;

    const clap_output_events_t* get() const { return &list; }

    std::vector<Record> records;
    int malformed = 0;
    int refuseAfter = -1; // >= 0: refuse every push once this many were accepted

private:
    static bool tryPush (const clap_output_events_t* list, const clap_event_header_t* event);

    clap_output_events_t list {};
};

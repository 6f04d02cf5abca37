#pragma once

#include "clap/events.h"

#include <vector>

// Parameter value events handed to the plug-in (process or flush).
class ClapInputEventList
{
public:
    ClapInputEventList();

    ClapInputEventList (const ClapInputEventList&) = delete;
    ClapInputEventList& operator= (const ClapInputEventList&) = delete;

    // The returned event stays valid until the next add; a test may spoil its header.
    clap_event_param_value_t& addParamValue (clap_id paramId, double value, std::uint32_t time = 0);
    void addNullEntry(); // get answers null for this index
    void clear() { events.clear(); nullEntries.clear(); }

    const clap_input_events_t* get() const { return &list; }

private:
    static std::uint32_t size (const clap_input_events_t* list);
    static const clap_event_header_t* getEvent (const clap_input_events_t* list, std::uint32_t index);

    std::vector<clap_event_param_value_t> events;
    std::vector<bool> nullEntries;
    clap_input_events_t list {};
};

/*
 * Hands a plug-in parameter value events through a clap_input_events_t whose ctx points back at
 * this object, so the static size and getEvent callbacks read the events vector. nullEntries runs
 * parallel to events and marks the indexes for which getEvent answers null.
 */
#include "ClapInputEventList.h"

ClapInputEventList::ClapInputEventList()
{
    list.ctx = this;
    list.size = size;
    list.get = getEvent;
}

clap_event_param_value_t& ClapInputEventList::addParamValue (clap_id paramId, double value, std::uint32_t time)
{
    clap_event_param_value_t event {};
    event.header.size = sizeof (event);
    event.header.time = time;
    event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    event.header.type = CLAP_EVENT_PARAM_VALUE;
    event.header.flags = 0;
    event.param_id = paramId;
    event.cookie = nullptr;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    events.push_back (event);
    // Kept the same length as events, so getEvent can index both vectors with one index.
    nullEntries.push_back (false);
    return events.back();
}

void ClapInputEventList::addNullEntry()
{
    // Adds an ordinary event with CLAP_INVALID_ID that only occupies the index; size still counts
    // it.
    addParamValue (CLAP_INVALID_ID, 0.0);
    nullEntries.back() = true;
}

std::uint32_t ClapInputEventList::size (const clap_input_events_t* list)
{
    return (std::uint32_t) static_cast<const ClapInputEventList*> (list->ctx)->events.size();
}

const clap_event_header_t* ClapInputEventList::getEvent (const clap_input_events_t* list, std::uint32_t index)
{
    auto& self = *static_cast<const ClapInputEventList*> (list->ctx);
    // An index past the end also yields null, e.g. index 3 in a list of 3 events.
    return index < self.events.size() && ! self.nullEntries[index] ? &self.events[index].header : nullptr;
}

/*
 * Implements clap_output_events_t: tryPush turns each pushed header into a Record, and reads the
 * param id and value only when space, type and size all match a core parameter value or gesture
 * event.
 */
#include "ClapOutputEventList.h"

ClapOutputEventList::ClapOutputEventList()
{
    list.ctx = this;
    list.try_push = tryPush;
}

bool ClapOutputEventList::tryPush (const clap_output_events_t* list, const clap_event_header_t* event)
{
    auto& self = *static_cast<ClapOutputEventList*> (list->ctx);

    // A null event is counted as malformed and refused, not recorded.
    if (event == nullptr)
    {
        ++self.malformed;
        return false;
    }

    // With refuseAfter 2, the first two pushes are accepted and every later one returns false.
    if (self.refuseAfter >= 0 && (int) self.records.size() >= self.refuseAfter)
        return false;

    Record record;
    record.type = event->type;

    if (event->space_id == CLAP_CORE_EVENT_SPACE_ID && event->type == CLAP_EVENT_PARAM_VALUE
        && event->size == sizeof (clap_event_param_value_t))
    {
        auto* value = reinterpret_cast<const clap_event_param_value_t*> (event);
        record.paramId = value->param_id;
        record.value = value->value;
    }
    else if (event->space_id == CLAP_CORE_EVENT_SPACE_ID
             && (event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
             && event->size == sizeof (clap_event_param_gesture_t))
    {
        record.paramId = reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id;
    }
    else
    {
        // Unrecognised events are still accepted and recorded with only their type, but also
        // counted.
        ++self.malformed;
    }

    self.records.push_back (record);
    return true;
}

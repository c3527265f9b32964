#include "engine/AutomationLanes.h"

AutomationLanes::AutomationLanes()
{
    for (int lane = 0; lane < numAutomationLanes; ++lane)
    {
        lastLaneValue[(std::size_t) lane].store (lane == laneFilterOn ? 1.0f : defaultLaneValue (lane));
        effectiveValues[(std::size_t) lane].store (defaultLaneValue (lane));
        effectiveSwitches[(std::size_t) lane].store (lane == laneFilterOn);
    }
}

void AutomationLanes::setLaneAutomation (int lane, bool power, bool read, bool write)
{
    if (lane < 0 || lane >= numAutomationLanes)
        return;

    const int group = lane >= filterLaneGroup ? filterLaneGroup : lane;

    lanePower[(std::size_t) group].store (power);
    const bool wasWriting = laneWrite[(std::size_t) group].exchange (write);

    if (wasWriting && ! write)
    {
        if (group == filterLaneGroup)
        {
            for (int l = laneFilter; l <= laneFilterOn; ++l)
                lastLaneValueValid[(std::size_t) l].store (false);
        }
        else
        {
            lastLaneValueValid[(std::size_t) group].store (false);
        }
    }

    if (group == filterLaneGroup)
    {
        for (auto& flag : filterLaneRead)
            flag.store (read);
        updateFilterGroupRead();
    }
    else
    {
        laneRead[(std::size_t) group].store (read);
    }
}

bool AutomationLanes::setGlobalAutomation (bool power, bool read, bool write)
{
    const bool wasOn = globalPower.exchange (power);
    globalRead.store (read);
    globalWrite.store (write);
    return power && ! wasOn;
}

void AutomationLanes::updateFilterGroupRead()
{
    laneRead[filterLaneGroup].store (filterLaneRead[0].load() || filterLaneRead[1].load() || filterLaneRead[2].load());
}

void AutomationLanes::clearFilterLaneRead (int lane)
{
    if (lane < laneFilter || lane > laneFilterOn)
        return;
    filterLaneRead[(std::size_t) (lane - laneFilter)].store (false);
    updateFilterGroupRead();
}

bool AutomationLanes::isFilterLaneRead (int lane) const
{
    if (lane < laneFilter || lane > laneFilterOn)
        return false;
    return filterLaneRead[(std::size_t) (lane - laneFilter)].load();
}

bool AutomationLanes::isLaneRead (int lane) const
{
    if (lane >= 0 && lane < laneFilter)
        return laneRead[(std::size_t) lane].load();
    if (lane <= laneFilterOn)
        return lane >= 0 && (filterLaneRead[0].load() || filterLaneRead[1].load() || filterLaneRead[2].load());
    return false;
}

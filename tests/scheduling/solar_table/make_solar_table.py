#!/usr/bin/python3
"""Writes solar_events_table.inc: sunrise, sunset, civil dawn and dusk on chosen local dates,
computed by PyEphem (Debian's python3-ephem), an implementation independent of the one the
program uses. Run it by hand (it is not part of the build) and keep its output in the tree:

    /usr/bin/python3 make_solar_table.py > solar_events_table.inc

An event is the instant the sun's centre crosses the altitude (-50' for rise and set, the
refraction and radius included; -6 degrees for dawn and dusk) within the local day; none
where it does not cross it that day.
"""

import datetime
import zoneinfo

import ephem

# name, latitude, longitude, zone name for this script, POSIX TZ rule for the test, dates
PLACES = [
    ("Berlin", 52.52, 13.405, "Europe/Berlin", "CET-1CEST,M3.5.0,M10.5.0/3",
     ["2026-03-20", "2026-03-29", "2026-06-21", "2026-10-25", "2026-12-21"]),
    ("Reykjavik", 64.1466, -21.9426, "Atlantic/Reykjavik", "GMT0",
     ["2026-06-21", "2026-12-21"]),
    ("Quito", -0.1807, -78.4678, "America/Guayaquil", "<-05>5",
     ["2026-03-20", "2026-06-21", "2026-12-21"]),
    ("Sydney", -33.8688, 151.2093, "Australia/Sydney", "AEST-10AEDT,M10.1.0,M4.1.0/3",
     ["2026-01-15", "2026-04-05", "2026-06-21", "2026-10-04"]),
    ("Tromso", 69.6492, 18.9553, "Europe/Oslo", "CET-1CEST,M3.5.0,M10.5.0/3",
     ["2026-06-21", "2026-12-21", "2026-01-20"]),
]

EVENTS = [
    ("Rise", "-0:50", True),
    ("Set", "-0:50", False),
    ("Dawn", "-6", True),
    ("Dusk", "-6", False),
]


def event_on(lat, lon, zone, date, horizon, rising):
    """The local time of the event within the local date, or None."""
    tz = zoneinfo.ZoneInfo(zone)
    day = datetime.date.fromisoformat(date)
    start = datetime.datetime(day.year, day.month, day.day, tzinfo=tz)
    end = start + datetime.timedelta(days=1)
    start_utc = start.astimezone(datetime.timezone.utc)
    end_utc = end.astimezone(datetime.timezone.utc)
    observer = ephem.Observer()
    observer.lat = str(lat)
    observer.lon = str(lon)
    observer.elevation = 0
    observer.pressure = 0  # the horizon above already includes refraction
    observer.horizon = horizon
    observer.date = ephem.Date(start_utc.replace(tzinfo=None))
    sun = ephem.Sun()
    try:
        if rising:
            when = observer.next_rising(sun, use_center=True)
        else:
            when = observer.next_setting(sun, use_center=True)
    except (ephem.AlwaysUpError, ephem.NeverUpError):
        return None
    instant = when.datetime().replace(tzinfo=datetime.timezone.utc)
    if instant >= end_utc:
        return None
    return instant.astimezone(tz).strftime("%H:%M:%S")


def main():
    print("// Written by make_solar_table.py (PyEphem %s); do not edit." % ephem.__version__)
    print("// place, latitude, longitude, TZ, local date, event, local time (nullptr: none)")
    for name, lat, lon, zone, posix, dates in PLACES:
        for date in dates:
            for event, horizon, rising in EVENTS:
                local = event_on(lat, lon, zone, date, horizon, rising)
                text = '"%s"' % local if local else "nullptr"
                print('{"%s", %s, %s, "%s", "%s", SolarEvent::%s, %s},'
                      % (name, lat, lon, posix, date, event, text))


if __name__ == "__main__":
    main()

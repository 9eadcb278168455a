"""A UPnP control point (GUPnP) that finds the camera by SSDP on lo, reads
its description, subscribes to the motion service and the first alarm
array, and prints one line per value received:

    SERVICE-ID VARIABLE VALUE

It prints "ready" once its context runs, and ends after 60 s.
"""
import sys

import gi

gi.require_version("GUPnP", "1.6")
gi.require_version("GSSDP", "1.6")
from gi.repository import GLib, GObject, GUPnP  # noqa: E402

WATCHED = {
    "urn:schemas-vantrel-com:service:MotionDetection:1": ["alarmState"],
    "urn:schemas-vantrel-com:service:AlarmArrayConfiguration:1": ["alarmStates"],
}

proxies = []


def on_value(proxy, variable, value, service_id):
    print("%s %s %s" % (service_id, variable, value), flush=True)


def on_available(control_point, proxy):
    service_id = proxy.get_id()
    print("available %s" % service_id, flush=True)
    if service_id.endswith("AlarmArrayConfiguration-1") or service_id.endswith("MotionDetection-1"):
        for variable in WATCHED[proxy.get_service_type()]:
            proxy.add_notify(variable, GObject.TYPE_STRING, on_value, service_id.split(":")[-1])
        proxy.connect("subscription-lost", lambda p, e: print("lost %s" % e, flush=True))
        proxy.set_subscribed(True)
        proxies.append(proxy)


def main():
    context = GUPnP.Context.new("lo", 0)
    points = []
    for target in WATCHED:
        point = GUPnP.ControlPoint.new(context, target)
        point.connect("service-proxy-available", on_available)
        point.set_active(True)
        points.append(point)
    print("ready", flush=True)
    loop = GLib.MainLoop()
    GLib.timeout_add_seconds(60, loop.quit)
    loop.run()


if __name__ == "__main__":
    main()
